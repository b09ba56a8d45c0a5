/* What the helper-using plug-in calls in its library beside it. */
int qov_helper_value(void);
int qov_helper_value(void) { return 42; }
