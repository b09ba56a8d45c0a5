/* A shared object that exports none of a plug-in's entry points. */
int noexports_value(void);
int noexports_value(void) { return 1; }
