/* The contract between the plug-in host and a plug-in library: GUIDs, result codes, the
 * interfaces' tables of operations, the instance header, class-info entries and the five
 * exports. A plug-in author compiles against this header alone (C99 or C++, <stdint.h> only).
 *
 * Every interface is a struct whose first member points at its table of operations; every
 * operation takes the interface first. Slots 0-2 of every table are QueryInterface, AddRef and
 * Release; AddRef and Release answer the new reference count, the other operations a result
 * code (0 for success). */
#ifndef QOV_ABI_H
#define QOV_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of every operation and export; the platform's default here. */
#ifndef QOV_CALL
#define QOV_CALL
#endif

typedef int32_t QovResult;

/* A 128-bit class or interface id; two are equal when all 16 bytes are. */
typedef struct QovGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} QovGuid;

/* Result codes. */
#define QOV_OK ((QovResult)0)
#define QOV_E_INVALID_ARGUMENT ((QovResult)0x80040001u) /* bad argument, kind or type */
#define QOV_E_OUT_OF_MEMORY ((QovResult)0x80040002u)
#define QOV_E_BUSY ((QovResult)0x80040003u) /* objects alive, locked or kept loaded */
#define QOV_E_NO_INTERFACE ((QovResult)0x80040004u)
#define QOV_E_CLASS_NOT_AVAILABLE ((QovResult)0x80040005u)
#define QOV_E_NOT_FOUND ((QovResult)0x80040006u)
#define QOV_E_ENTRY_MISSING ((QovResult)0x80040008u) /* an export is missing */
#define QOV_E_LOAD_FAILED ((QovResult)0x80040009u)
#define QOV_E_NOT_LOADED ((QovResult)0x8004000Au) /* library not loaded, export not bound */
#define QOV_E_NO_CLIENT ((QovResult)0x80040012u)
#define QOV_E_UNKNOWN_KIND ((QovResult)0x80040013u) /* an information kind not offered */
#define QOV_E_WRONG_STATE ((QovResult)0x80040014u)
#define QOV_E_DUPLICATE_CLASS ((QovResult)0x80040016u)
#define QOV_E_DESTROYED ((QovResult)0x80040017u) /* a call through a destroyed object */
#define QOV_E_KEY_NOT_FOUND ((QovResult)0x8004002Au) /* also an entry index out of range */
#define QOV_E_WRONG_TYPE ((QovResult)0x8004002Bu)
#define QOV_E_BAD_SIZE ((QovResult)0x8004002Du) /* buffer too small, size not allowed */
#define QOV_E_STREAM_NOT_OPEN ((QovResult)0x80040050u)
#define QOV_E_STREAM_OPEN ((QovResult)0x80040051u)
#define QOV_E_READ_WRITE ((QovResult)0x80040053u)
#define QOV_E_END_OF_FILE ((QovResult)0x80040054u)
#define QOV_E_ACCESS ((QovResult)0x80040055u)
#define QOV_E_POSITION ((QovResult)0x80040056u)
#define QOV_E_BAD_MODE ((QovResult)0x80040052u)
#define QOV_E_NO_SOURCE ((QovResult)0x80040053u)
#define QOV_E_BUFFER_FULL ((QovResult)0x80040058u)
#define QOV_E_NOT_IMPLEMENTED ((QovResult)0x800407D0u)
#define QOV_E_OBJECT_GONE ((QovResult)0x800407D2u) /* the display object is not on the stage */
#define QOV_E_UNKNOWN_TARGET ((QovResult)0x800407D4u) /* a drawing target of no known kind */
#define QOV_E_NOT_A_NUMBER ((QovResult)0x800407D9u)
#define QOV_E_NOT_A_STRING ((QovResult)0x800407DCu)
#define QOV_E_NOT_A_POINT ((QovResult)0x800407DDu)
#define QOV_E_NOT_A_RECT ((QovResult)0x800407DEu)
#define QOV_E_SCRIPT_FIRST ((QovResult)0x80041365u) /* calculation errors passed through */
#define QOV_E_SCRIPT_LAST ((QovResult)0x80041391u)
/* An object list's answer for an item it does not hold, and for the end of a walk. */
#define QOV_NOT_IN_LIST ((QovResult)-1)

/* Well-known ids. */
static const QovGuid QOV_IID_UNKNOWN
    = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
/* Also the interface of a class's own registration entry. */
static const QovGuid QOV_IID_CLASS_FACTORY
    = { 0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
/* A registration under this class serves its interface for every class. */
static const QovGuid QOV_CLSID_WILDCARD
    = { 0xAF107CE0, 0x31EA, 0x101C, { 0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B } };
static const QovGuid QOV_IID_CLASS_FACTORY_EX
    = { 0x58003E80, 0x3164, 0x101C, { 0x9A, 0x9C, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B } };
static const QovGuid QOV_IID_ALLOCATOR
    = { 0x3A698C20, 0x39C3, 0x101C, { 0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B } };
static const QovGuid QOV_IID_CALLBACK
    = { 0xC00BFC80, 0x3164, 0x101C, { 0x9A, 0x9C, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B } };
static const QovGuid QOV_IID_DICT
    = { 0xAC41A018, 0x0013, 0x4760, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x37, 0xAF, 0x92 } };
static const QovGuid QOV_IID_REGISTRY
    = { 0xAC3E7803, 0x0002, 0x8FE3, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_REGISTER
    = { 0xAC3E7803, 0x0002, 0x8FE5, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_INIT_FROM_ENTRY
    = { 0xAC416431, 0x000D, 0x7D16, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
/* The host's own class, aggregated into the callback object. */
static const QovGuid QOV_CLSID_HOST_CALLBACK
    = { 0xAC5A4F4D, 0x000C, 0x9760, { 0x00, 0x00, 0x08, 0x00, 0x14, 0x92, 0x16, 0x89 } };
static const QovGuid QOV_IID_HANDLES
    = { 0xAB9D9921, 0x7F02, 0x2F99, { 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
/* A registration with this interface carries the library's load options. */
static const QovGuid QOV_IID_LOAD_OPTIONS
    = { 0x70D7CCF4, 0x615F, 0x11CF, { 0xB4, 0x8D, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_INTERROGATE
    = { 0xAA3E3B1E, 0x4773, 0x11CF, { 0x82, 0x4E, 0x00, 0x00, 0x94, 0x03, 0xC7, 0x0F } };
static const QovGuid QOV_IID_TERMINATE
    = { 0xD74E09F4, 0x4773, 0x11CF, { 0x82, 0x4E, 0x00, 0x00, 0x94, 0x03, 0xC7, 0x0F } };

/* Keys of a registration entry that the host reads (with their value types). */
#define QOV_KEY_CLASS_ID "ClassID" /* QOV_TYPE_GUID */
#define QOV_KEY_INTERFACE_ID "InterfaceID" /* QOV_TYPE_GUID */
#define QOV_KEY_LOAD_OPTIONS "PlexaLoadControlOptions" /* QOV_TYPE_INT32 */
/* Load options: bit 0 loads the library at once, bit 1 never reports it unloadable. */
#define QOV_LOAD_AT_ONCE 1
#define QOV_LOAD_NEVER_UNLOAD 2

typedef struct IQovUnknown IQovUnknown;
typedef struct IQovAllocator IQovAllocator;
typedef struct IQovCallback IQovCallback;
typedef struct IQovDict IQovDict;
typedef struct IQovObjList IQovObjList;
typedef struct IQovLibrary IQovLibrary;
typedef struct IQovClassFactory IQovClassFactory;
typedef struct IQovClassFactoryEx IQovClassFactoryEx;
typedef struct IQovRegistry IQovRegistry; /* the registry of plug-in files */
typedef struct QovClassDict QovClassDict; /* the host's class dictionary, opaque */
typedef struct QovSymbolTable QovSymbolTable; /* the host's symbol table, opaque */
typedef struct QovSession QovSession; /* the host's plug-in context, opaque */
typedef struct QovInstanceHeader QovInstanceHeader;

/* Any interface seen through its first three slots. */
typedef struct IQovUnknownVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovUnknown* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovUnknown* self);
    uint32_t(QOV_CALL* Release)(IQovUnknown* self);
} IQovUnknownVtbl;
struct IQovUnknown {
    const IQovUnknownVtbl* vtbl;
};

/* The start of every object made through a class form: the class's own data begins at
 * sizeof(QovInstanceHeader), and the size a class form reports includes the header. The
 * operations are the host's; the instance holds one reference on its library. */
struct QovInstanceHeader {
    const IQovUnknownVtbl* vtbl;
    IQovLibrary* library;
    IQovCallback* callback;
    IQovAllocator* allocator;
    const QovGuid* class_id; /* inside the registration entry that created the instance */
    int32_t ref_count;
};

/* One registration of a class-info table: a class's own entry has the interface
 * QOV_IID_CLASS_FACTORY; a table ends with an entry whose class is all zero. */
typedef struct QovClassInfo {
    QovGuid class_id;
    int32_t version;
    QovGuid interface_id;
    int32_t revision;
} QovClassInfo;

/* The host's memory: blocks of size zeroed bytes, 16-byte aligned; null when refused. */
typedef struct IQovAllocatorVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovAllocator* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovAllocator* self);
    uint32_t(QOV_CALL* Release)(IQovAllocator* self);
    void*(QOV_CALL* Alloc)(IQovAllocator* self, uint32_t size);
    void(QOV_CALL* Free)(IQovAllocator* self, void* block);
} IQovAllocatorVtbl;
struct IQovAllocator {
    const IQovAllocatorVtbl* vtbl;
};

/* Handed to every object: creates objects and reaches the registry and the host services. */
typedef struct IQovCallbackVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovCallback* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovCallback* self);
    uint32_t(QOV_CALL* Release)(IQovCallback* self);
    QovResult(QOV_CALL* CreateInstance)(
        IQovCallback* self, const QovGuid* class_id, const QovGuid* iid, void** out);
    /* The registry with a reference added; null while there is none. */
    IQovRegistry*(QOV_CALL* GetRegistry)(IQovCallback* self);
    /* Answers status; a failure also stores null through out when out is given. */
    QovResult(QOV_CALL* ReturnStatus)(IQovCallback* self, QovResult status, void** out);
    QovResult(QOV_CALL* Reserved)(IQovCallback* self, void* first, void* second);
} IQovCallbackVtbl;
struct IQovCallback {
    const IQovCallbackVtbl* vtbl;
};

/* Value types of a dictionary entry; 0 as a size means the type's own size. */
enum {
    QOV_TYPE_DICT = 1, /* IQovDict*, referenced */
    QOV_TYPE_OBJECT = 2, /* any interface pointer, referenced; never cached */
    QOV_TYPE_INT32 = 3,
    QOV_TYPE_WORD32 = 4,
    QOV_TYPE_DATE = 5, /* 8 bytes, a file time */
    QOV_TYPE_BYTE = 6,
    QOV_TYPE_GUID = 7,
    QOV_TYPE_BLOCK = 8, /* any size from 1 */
    QOV_TYPE_TEXT = 9, /* NUL-terminated; the size is the length + 1 */
    QOV_TYPE_WORD64 = 10,
    QOV_TYPE_WORD64_B = 11,
    QOV_TYPE_WORD128 = 12
};

/* Typed values under interned text keys. Keys are NUL-terminated texts of at most 259
 * characters; an entry's key pointer is the interned one. */
typedef struct IQovDictVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovDict* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovDict* self);
    uint32_t(QOV_CALL* Release)(IQovDict* self);
    QovResult(QOV_CALL* Reserve)(IQovDict* self, int32_t capacity);
    /* The new dictionary belongs to self; out carries no reference of its own. */
    QovResult(QOV_CALL* NewSubDict)(IQovDict* self, IQovDict** out, const char* key);
    QovResult(QOV_CALL* Get)(
        IQovDict* self, int32_t type, void* buffer, uint32_t size, const char* key);
    QovResult(QOV_CALL* Put)(
        IQovDict* self, int32_t type, const void* data, uint32_t size, const char* key);
    QovResult(QOV_CALL* Remove)(IQovDict* self, const char* key);
    QovResult(QOV_CALL* Count)(IQovDict* self, int32_t* count);
    QovResult(QOV_CALL* GetEntryInfo)(
        IQovDict* self, int32_t index, int32_t* type, uint32_t* size, const char** key);
    QovResult(QOV_CALL* GetInfo)(IQovDict* self, int32_t* type, uint32_t* size, const char* key);
    const char*(QOV_CALL* InternKey)(IQovDict* self, const char* key);
} IQovDictVtbl;
struct IQovDict {
    const IQovDictVtbl* vtbl;
};

/* A walk's place in an object list: the current item and the one after it, so that the
 * current item may be removed while walking. */
typedef struct QovListCursor {
    IQovDict* item;
    IQovDict* next;
} QovListCursor;

/* A list of the host's dictionaries, newest first; it holds one reference per item. */
typedef struct IQovObjListVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovObjList* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovObjList* self);
    uint32_t(QOV_CALL* Release)(IQovObjList* self);
    QovResult(QOV_CALL* Clear)(IQovObjList* self);
    QovResult(QOV_CALL* Push)(IQovObjList* self, IQovDict* item);
    QovResult(QOV_CALL* Reverse)(IQovObjList* self);
    QovResult(QOV_CALL* Remove)(IQovObjList* self, IQovDict* item);
    QovResult(QOV_CALL* IndexOf)(IQovObjList* self, IQovDict* item, int32_t* index);
    QovResult(QOV_CALL* First)(IQovObjList* self, QovListCursor* cursor);
    QovResult(QOV_CALL* Next)(IQovObjList* self, QovListCursor* cursor);
} IQovObjListVtbl;
struct IQovObjList {
    const IQovObjListVtbl* vtbl;
};

/* A class form's instance set-up and tear-down. */
typedef QovResult(QOV_CALL* QovInitFn)(QovInstanceHeader* instance);
typedef void(QOV_CALL* QovFreeFn)(QovInstanceHeader* instance);

/* The five exports of a plug-in library, bound by these names. */
#define QOV_EXPORT_GET_CLASS_OBJECT "DllGetClassObject"
#define QOV_EXPORT_GET_INTERFACE "DllGetInterface"
#define QOV_EXPORT_GET_CLASS_FORM "DllGetClassForm"
#define QOV_EXPORT_CAN_UNLOAD_NOW "DllCanUnloadNow"
#define QOV_EXPORT_GET_CLASS_INFO "DllGetClassInfo"
typedef QovResult(QOV_CALL* QovGetClassObjectFn)(
    const QovGuid* class_id, const QovGuid* iid, void** out);
/* An interface object for an instance of the library's class. */
typedef QovResult(QOV_CALL* QovGetInterfaceFn)(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out);
/* size: the instance's bytes, header included. */
typedef QovResult(QOV_CALL* QovGetClassFormFn)(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn);
/* 0, or QOV_E_BUSY while objects live. */
typedef QovResult(QOV_CALL* QovCanUnloadNowFn)(void);
/* The class-info table, allocated from allocator and ended by an all-zero class. */
typedef QovResult(QOV_CALL* QovGetClassInfoFn)(IQovAllocator* allocator, QovClassInfo** out);

/* A plug-in library as the host sees it. */
typedef struct IQovLibraryVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovLibrary* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovLibrary* self);
    uint32_t(QOV_CALL* Release)(IQovLibrary* self);
    QovResult(QOV_CALL* Load)(IQovLibrary* self);
    QovResult(QOV_CALL* IsUnloaded)(IQovLibrary* self);
    QovResult(QOV_CALL* DisableModule)(IQovLibrary* self);
    QovResult(QOV_CALL* CanUnloadNow)(IQovLibrary* self);
    QovResult(QOV_CALL* GetClassForm)(IQovLibrary* self, const QovGuid* class_id, int32_t* size,
        QovInitFn* init, QovFreeFn* free_fn);
    QovResult(QOV_CALL* GetClassObject)(
        IQovLibrary* self, const QovGuid* class_id, const QovGuid* iid, void** out);
    QovResult(QOV_CALL* GetInterface)(IQovLibrary* self, QovInstanceHeader* instance,
        const QovGuid* class_id, const QovGuid* iid, void** out);
    QovResult(QOV_CALL* Lock)(IQovLibrary* self);
    QovResult(QOV_CALL* Unlock)(IQovLibrary* self);
    QovResult(QOV_CALL* GetClassInfo)(
        IQovLibrary* self, IQovDict* library_dict, const QovClassInfo** out);
    QovResult(QOV_CALL* StoreClassInfo)(IQovLibrary* self, IQovDict* library_dict);
    QovClassDict*(QOV_CALL* GetClassDictionary)(IQovLibrary* self);
    QovResult(QOV_CALL* GetFileInfo)(
        IQovLibrary* self, void** module, int32_t* first, int32_t* second);
    QovResult(QOV_CALL* Reserved)(IQovLibrary* self);
    IQovDict*(QOV_CALL* GetLibraryDict)(IQovLibrary* self);
    QovResult(QOV_CALL* SetLibraryDict)(IQovLibrary* self, IQovDict* library_dict);
    IQovLibrary*(QOV_CALL* Next)(IQovLibrary* self);
    QovResult(QOV_CALL* SetLoadOptions)(IQovLibrary* self, int32_t options);
} IQovLibraryVtbl;
struct IQovLibrary {
    const IQovLibraryVtbl* vtbl;
};

/* Walks of the registry; a nonzero answer ends the walk and is its result. path is the file's
 * full path, or null when it has none (the host's own library). */
typedef QovResult(QOV_CALL* QovFileWalkFn)(IQovDict* file, const char* path, uint32_t date_low,
    uint32_t date_high, int32_t os_type, void* user);
typedef QovResult(QOV_CALL* QovLibraryWalkFn)(IQovDict* library, void* user);
typedef QovResult(QOV_CALL* QovEntryWalkFn)(
    IQovDict* entry, const QovGuid* class_id, const QovGuid* iid, void* user);
typedef QovResult(QOV_CALL* QovScanWalkFn)(IQovDict* file, const char* path, uint32_t date_low,
    uint32_t date_high, int32_t os_type, IQovDict* library, IQovDict* entry,
    const QovGuid* class_id, const QovGuid* iid, void* user);

/* The host's knowledge of plug-in files: folders, files, the libraries they hold and their
 * registration entries, each a dictionary. A plug-in's Register describes its classes with
 * AddEntry, puts on the entries it gets, and SetAlwaysRegister. */
typedef struct IQovRegistryVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovRegistry* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovRegistry* self);
    uint32_t(QOV_CALL* Release)(IQovRegistry* self);
    QovResult(QOV_CALL* EnumFiles)(IQovRegistry* self, QovFileWalkFn callback, void* user);
    QovResult(QOV_CALL* EnumLibraries)(IQovRegistry* self, QovLibraryWalkFn callback, void* user);
    QovResult(QOV_CALL* EnumEntries)(IQovRegistry* self, QovEntryWalkFn callback, void* user);
    QovResult(QOV_CALL* SetAlwaysRegister)(IQovRegistry* self, IQovDict* library);
    /* The new entry belongs to the library; out carries no reference of its own. */
    QovResult(QOV_CALL* AddEntry)(IQovRegistry* self, IQovDict* library, const QovGuid* class_id,
        const QovGuid* iid, IQovDict** out);
    /* The entry's shared instance; iid null: the entry's interface. */
    QovResult(QOV_CALL* GetInstance)(
        IQovRegistry* self, IQovDict* entry, const QovGuid* iid, void** out);
    QovResult(QOV_CALL* NewInstance)(
        IQovRegistry* self, IQovDict* entry, const QovGuid* iid, void** out);
    QovResult(QOV_CALL* ScanFolder)(
        IQovRegistry* self, const char* folder, int32_t depth, QovScanWalkFn callback, void* user);
    QovResult(QOV_CALL* GetFilePath)(
        IQovRegistry* self, IQovDict* file, char* buffer, uint32_t size);
    QovResult(QOV_CALL* ReadCache)(IQovRegistry* self, const char* path, QovSymbolTable* symbols);
    QovResult(QOV_CALL* WriteCache)(IQovRegistry* self, const char* path, QovSymbolTable* symbols);
    QovResult(QOV_CALL* BuildIndex)(IQovRegistry* self);
    QovResult(QOV_CALL* AddFile)(IQovRegistry* self, const char* path, uint32_t date_low,
        uint32_t date_high, int32_t os_type, IQovDict** out);
    QovResult(QOV_CALL* RemoveFile)(IQovRegistry* self, const char* path);
    QovResult(QOV_CALL* AddLibrary)(
        IQovRegistry* self, IQovDict* file, IQovLibrary* library, IQovDict** out);
    QovResult(QOV_CALL* RegisterAll)(IQovRegistry* self, QovSession* session);
    QovResult(QOV_CALL* CallRegister)(
        IQovRegistry* self, IQovDict* library, const QovGuid* class_id);
    QovResult(QOV_CALL* ApplyLoadOptions)(IQovRegistry* self);
} IQovRegistryVtbl;
struct IQovRegistry {
    const IQovRegistryVtbl* vtbl;
};

/* Asked of a library's registering class: Register describes the library in the registry.
 * A failure drops what it added; the library is asked again on the next run. */
typedef struct IQovRegister IQovRegister;
typedef struct IQovRegisterVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovRegister* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovRegister* self);
    uint32_t(QOV_CALL* Release)(IQovRegister* self);
    QovResult(QOV_CALL* Register)(IQovRegister* self, IQovRegistry* registry, IQovDict* library);
} IQovRegisterVtbl;
struct IQovRegister {
    const IQovRegisterVtbl* vtbl;
};

/* Asked of an object made from a registration entry. */
typedef struct IQovInitFromEntry IQovInitFromEntry;
typedef struct IQovInitFromEntryVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovInitFromEntry* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovInitFromEntry* self);
    uint32_t(QOV_CALL* Release)(IQovInitFromEntry* self);
    QovResult(QOV_CALL* InitFromEntry)(IQovInitFromEntry* self, IQovDict* entry);
} IQovInitFromEntryVtbl;
struct IQovInitFromEntry {
    const IQovInitFromEntryVtbl* vtbl;
};

/* Asked of a library's class object. */
typedef struct IQovClassFactoryVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovClassFactory* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovClassFactory* self);
    uint32_t(QOV_CALL* Release)(IQovClassFactory* self);
    QovResult(QOV_CALL* CreateInstance)(
        IQovClassFactory* self, IQovUnknown* outer, const QovGuid* iid, void** out);
    QovResult(QOV_CALL* LockServer)(IQovClassFactory* self, int32_t lock);
} IQovClassFactoryVtbl;
struct IQovClassFactory {
    const IQovClassFactoryVtbl* vtbl;
};

/* The extended factory: the host calls slot 5 with reserved 0 and its callback object. */
typedef struct IQovClassFactoryExVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovClassFactoryEx* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovClassFactoryEx* self);
    uint32_t(QOV_CALL* Release)(IQovClassFactoryEx* self);
    QovResult(QOV_CALL* CreateInstance)(
        IQovClassFactoryEx* self, IQovUnknown* outer, const QovGuid* iid, void** out);
    QovResult(QOV_CALL* LockServer)(IQovClassFactoryEx* self, int32_t lock);
    QovResult(QOV_CALL* CreateInstanceEx)(IQovClassFactoryEx* self, void* reserved,
        const QovGuid* iid, void** out, IQovCallback* callback);
} IQovClassFactoryExVtbl;
struct IQovClassFactoryEx {
    const IQovClassFactoryExVtbl* vtbl;
};

/* The host's notifications (asked of a QOV_CLSID_HOST_CALLBACK instance). */
static const QovGuid QOV_IID_NOTIFY_MANAGER
    = { 0xCA015FDA, 0x3D86, 0x11D0, { 0x81, 0x25, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F } };
/* Notification kinds; the idle kind's data points to the int32_t number of 16-ms units
 * elapsed since the client's last call, the others' is null. */
static const QovGuid QOV_NOTIFY_PALETTE_CHANGED
    = { 0xAF37A967, 0x0021, 0x7E22, { 0x00, 0x00, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF } };
static const QovGuid QOV_NOTIFY_FRAME_STEP
    = { 0xAF37A967, 0x0021, 0x7E24, { 0x00, 0x00, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF } };
static const QovGuid QOV_NOTIFY_IDLE
    = { 0xAF37A967, 0x0021, 0x7E26, { 0x00, 0x00, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF } };

/* A notification client: any interface whose slot 3 is Notify. Its result is ignored. */
typedef struct IQovNotifyClient IQovNotifyClient;
typedef struct IQovNotifyClientVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovNotifyClient* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovNotifyClient* self);
    uint32_t(QOV_CALL* Release)(IQovNotifyClient* self);
    QovResult(QOV_CALL* Notify)(
        IQovNotifyClient* self, const QovGuid* kind, void* data, uintptr_t user);
} IQovNotifyClientVtbl;
struct IQovNotifyClient {
    const IQovNotifyClientVtbl* vtbl;
};

/* The period (16-ms units) is read at every idle notification; null: every one. The host
 * holds a reference on the client while it is registered. Notify sends a kind with the given
 * data (for the idle kind, a pointer to the uint32_t clock time in milliseconds, or null for
 * now). */
typedef struct IQovNotifyManager IQovNotifyManager;
typedef struct IQovNotifyManagerVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovNotifyManager* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovNotifyManager* self);
    uint32_t(QOV_CALL* Release)(IQovNotifyManager* self);
    QovResult(QOV_CALL* RegisterClient)(IQovNotifyManager* self, IQovNotifyClient* client,
        const QovGuid* kind, const int32_t* period, uintptr_t user);
    QovResult(QOV_CALL* UnregisterClient)(
        IQovNotifyManager* self, IQovNotifyClient* client, const QovGuid* kind, uintptr_t user);
    QovResult(QOV_CALL* Notify)(IQovNotifyManager* self, const QovGuid* kind, void* data);
} IQovNotifyManagerVtbl;
struct IQovNotifyManager {
    const IQovNotifyManagerVtbl* vtbl;
};

/* Asked of a registration's class once per run after registering (QOV_IID_INTERROGATE) and
 * once at shutdown (QOV_IID_TERMINATE): slot 3 without arguments. */
typedef struct IQovRunCall IQovRunCall;
typedef struct IQovRunCallVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovRunCall* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovRunCall* self);
    uint32_t(QOV_CALL* Release)(IQovRunCall* self);
    QovResult(QOV_CALL* Call)(IQovRunCall* self);
} IQovRunCallVtbl;
struct IQovRunCall {
    const IQovRunCallVtbl* vtbl;
};

/* A value at the plug-in boundary: 8 bytes {type, payload}. Types: 0 none, 1 integer, 2 float
 * (payload: id of an 8-byte block holding the double), 3 string (id of a block holding the
 * text), 4 symbol, 5 point, 6 rect, 7 list, 8 property list (the runtime object's id; the
 * value holds one reference). A bitwise copy shares the payload; CopyValue gives it its own. */
typedef struct QovValue {
    int32_t type;
    int32_t payload;
} QovValue;

/* Public value types, as GetValueType reports them. */
enum {
    QOV_TYPE_NONE = 0,
    QOV_TYPE_INTEGER = 1,
    QOV_TYPE_SYMBOL = 2,
    QOV_TYPE_STRING = 3,
    QOV_TYPE_FLOAT = 6,
    QOV_TYPE_LIST = 7,
    QOV_TYPE_POINT = 8,
    QOV_TYPE_RECT = 9,
    QOV_TYPE_PROPLIST = 10
};

typedef struct QovPoint {
    int32_t v; /* vertical (y) */
    int32_t h; /* horizontal (x) */
} QovPoint;

typedef struct QovRect {
    int32_t top, left, bottom, right;
} QovRect;

/* Making, reading and converting values. Readers never change the value and zero their output
 * on failure; writers store into out without releasing what it held. */
typedef struct IQovValues IQovValues;
typedef struct IQovValuesVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovValues* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovValues* self);
    uint32_t(QOV_CALL* Release)(IQovValues* self);
    QovResult(QOV_CALL* StringToSymbol)(IQovValues* self, const char* text, uint32_t* symbol);
    QovResult(QOV_CALL* SymbolToString)(
        IQovValues* self, uint32_t symbol, char* buffer, int32_t size);
    QovResult(QOV_CALL* GetValueType)(IQovValues* self, const QovValue* value, int32_t* type);
    QovResult(QOV_CALL* CopyValue)(
        IQovValues* self, QovValue* value); /* gives a bitwise copy its own payload */
    QovResult(QOV_CALL* ReleaseValue)(IQovValues* self, QovValue* value);
    QovResult(QOV_CALL* ValueToInteger)(IQovValues* self, const QovValue* value, int32_t* out);
    QovResult(QOV_CALL* ValueToSymbol)(IQovValues* self, const QovValue* value, uint32_t* out);
    QovResult(QOV_CALL* ValueToFloat)(IQovValues* self, const QovValue* value, double* out);
    QovResult(QOV_CALL* StringLength)(IQovValues* self, const QovValue* value, int32_t* out);
    QovResult(QOV_CALL* ValueToString)(
        IQovValues* self, const QovValue* value, char* buffer, int32_t size);
    QovResult(QOV_CALL* LockString)(IQovValues* self, const QovValue* value, const char** text);
    QovResult(QOV_CALL* UnlockString)(IQovValues* self, const QovValue* value);
    QovResult(QOV_CALL* ValueToPoint)(IQovValues* self, const QovValue* value, QovPoint* out);
    QovResult(QOV_CALL* ValueToRect)(IQovValues* self, const QovValue* value, QovRect* out);
    QovResult(QOV_CALL* IntegerToValue)(IQovValues* self, int32_t x, QovValue* out);
    QovResult(QOV_CALL* SymbolToValue)(IQovValues* self, uint32_t symbol, QovValue* out);
    QovResult(QOV_CALL* FloatToValue)(IQovValues* self, double x, QovValue* out);
    QovResult(QOV_CALL* StringToValue)(IQovValues* self, const char* text, QovValue* out);
    QovResult(QOV_CALL* HandleToStringValue)(IQovValues* self, int32_t handle, QovValue* out);
    QovResult(QOV_CALL* PointToValue)(IQovValues* self, const QovPoint* point, QovValue* out);
    QovResult(QOV_CALL* RectToValue)(IQovValues* self, const QovRect* rect, QovValue* out);
} IQovValuesVtbl;
struct IQovValues {
    const IQovValuesVtbl* vtbl;
};

/* ConvertValue: to public type 1, 3 or 6 into a new value in out. */
typedef struct IQovValueConvert IQovValueConvert;
typedef struct IQovValueConvertVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovValueConvert* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovValueConvert* self);
    uint32_t(QOV_CALL* Release)(IQovValueConvert* self);
    QovResult(QOV_CALL* ConvertValue)(
        IQovValueConvert* self, const QovValue* value, int32_t type, QovValue* out);
} IQovValueConvertVtbl;
struct IQovValueConvert {
    const IQovValueConvertVtbl* vtbl;
};

/* A stream of bytes. Access: 0 read, 1 read and write, 2 write; seek mode 0 sequential, 1 and
 * 2 positioned. Negative counts and positions are refused (QOV_E_POSITION). */
typedef struct IQovStream IQovStream;
typedef struct IQovStreamVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovStream* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovStream* self);
    uint32_t(QOV_CALL* Release)(IQovStream* self);
    QovResult(QOV_CALL* Open)(IQovStream* self, int32_t access, int32_t seek_mode);
    QovResult(QOV_CALL* Close)(IQovStream* self);
    QovResult(QOV_CALL* Read)(IQovStream* self, void* buffer, int32_t count, int32_t* read);
    QovResult(QOV_CALL* PeekRead)(IQovStream* self, void* buffer, int32_t count, int32_t* read);
    QovResult(QOV_CALL* Write)(
        IQovStream* self, const void* buffer, int32_t count, int32_t* written);
    QovResult(QOV_CALL* GetPosition)(IQovStream* self, int32_t* position);
    QovResult(QOV_CALL* SetPosition)(IQovStream* self, int32_t position);
    QovResult(QOV_CALL* GetEnd)(IQovStream* self, int32_t* size);
    QovResult(QOV_CALL* Flush)(IQovStream* self);
    QovResult(QOV_CALL* GetModes)(IQovStream* self, int32_t* access, int32_t* seek_mode);
} IQovStreamVtbl;
struct IQovStream {
    const IQovStreamVtbl* vtbl;
};

/* The same stream with later slots: 3-12 as IQovStream, 16 closes (its argument ignored), the
 * others are not offered. */
typedef struct IQovStream2 IQovStream2;
typedef struct IQovStream2Vtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovStream2* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovStream2* self);
    uint32_t(QOV_CALL* Release)(IQovStream2* self);
    QovResult(QOV_CALL* Open)(IQovStream2* self, int32_t access, int32_t seek_mode);
    QovResult(QOV_CALL* Close)(IQovStream2* self);
    QovResult(QOV_CALL* Read)(IQovStream2* self, void* buffer, int32_t count, int32_t* read);
    QovResult(QOV_CALL* PeekRead)(IQovStream2* self, void* buffer, int32_t count, int32_t* read);
    QovResult(QOV_CALL* Write)(
        IQovStream2* self, const void* buffer, int32_t count, int32_t* written);
    QovResult(QOV_CALL* GetPosition)(IQovStream2* self, int32_t* position);
    QovResult(QOV_CALL* SetPosition)(IQovStream2* self, int32_t position);
    QovResult(QOV_CALL* GetEnd)(IQovStream2* self, int32_t* size);
    QovResult(QOV_CALL* Flush)(IQovStream2* self);
    QovResult(QOV_CALL* GetModes)(IQovStream2* self, int32_t* access, int32_t* seek_mode);
    QovResult(QOV_CALL* Slot13)(IQovStream2* self);
    QovResult(QOV_CALL* Slot14)(IQovStream2* self);
    QovResult(QOV_CALL* Slot15)(IQovStream2* self);
    QovResult(QOV_CALL* CloseWith)(IQovStream2* self, int32_t ignored);
    QovResult(QOV_CALL* Slot17)(IQovStream2* self);
    QovResult(QOV_CALL* Slot18)(IQovStream2* self);
    QovResult(QOV_CALL* Slot19)(IQovStream2* self);
    QovResult(QOV_CALL* Slot20)(IQovStream2* self);
} IQovStream2Vtbl;
struct IQovStream2 {
    const IQovStream2Vtbl* vtbl;
};

/* A memory stream's buffer: a block the stream owns (capacity 0: growable by the step). */
typedef struct IQovMemoryStream IQovMemoryStream;
typedef struct IQovMemoryStreamVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovMemoryStream* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovMemoryStream* self);
    uint32_t(QOV_CALL* Release)(IQovMemoryStream* self);
    QovResult(QOV_CALL* SetBuffer)(IQovMemoryStream* self, int32_t capacity, int32_t access,
        uint32_t block, int32_t length, int32_t step);
    QovResult(QOV_CALL* DetachBuffer)(IQovMemoryStream* self, uint32_t* block, int32_t* size);
    QovResult(QOV_CALL* SetRecord)(IQovMemoryStream* self, void* record);
    QovResult(QOV_CALL* LockBuffer)(IQovMemoryStream* self, void** address);
    QovResult(QOV_CALL* UnlockBuffer)(IQovMemoryStream* self);
    QovResult(QOV_CALL* DeleteRecordOnRelease)(IQovMemoryStream* self);
} IQovMemoryStreamVtbl;
struct IQovMemoryStream {
    const IQovMemoryStreamVtbl* vtbl;
};

/* A plug-in object's saved form: GetSize (-1: not known beforehand), Save to and Load from a
 * stream. */
static const QovGuid QOV_IID_PERSIST
    = { 0x18DBCCF2, 0x3671, 0x11D0, { 0x82, 0xA3, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF } };
typedef struct IQovPersist IQovPersist;
typedef struct IQovPersistVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovPersist* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovPersist* self);
    uint32_t(QOV_CALL* Release)(IQovPersist* self);
    QovResult(QOV_CALL* GetSize)(IQovPersist* self, int32_t* size);
    QovResult(QOV_CALL* Save)(IQovPersist* self, IQovStream* stream);
    QovResult(QOV_CALL* Load)(IQovPersist* self, IQovStream* stream);
} IQovPersistVtbl;
struct IQovPersist {
    const IQovPersistVtbl* vtbl;
};

/* A scripting class: a registration with this interface that carries "msgTable" (a text) is a
 * scripting Plexa; CallHandler runs the handler the record names and sets its result. For
 * object and class handlers the first argument is the object's instance id (0 for the class's
 * shared instance); the record's first field is the interface called. */
static const QovGuid QOV_IID_SCRIPTING
    = { 0xAC401FB6, 0x0001, 0xF9B0, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26 } };
#define QOV_KEY_MESSAGE_TABLE "msgTable"
typedef struct QovCallRecord {
    void* instance;
    intptr_t reserved;
    int32_t handler; /* the handler line's position in the table, "new" 0 */
    QovValue result; /* the integer 0 before the call */
    int32_t count;
    QovValue* arguments;
} QovCallRecord;
typedef struct IQovScripting IQovScripting;
typedef struct IQovScriptingVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovScripting* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovScripting* self);
    uint32_t(QOV_CALL* Release)(IQovScripting* self);
    QovResult(QOV_CALL* CallHandler)(IQovScripting* self, QovCallRecord* record);
} IQovScriptingVtbl;
struct IQovScripting {
    const IQovScriptingVtbl* vtbl;
};

/* A chunk stream's source: the host's list of records (its block id) and the read-ahead size. */
typedef struct IQovChunkSource IQovChunkSource;
typedef struct IQovChunkSourceVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovChunkSource* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovChunkSource* self);
    uint32_t(QOV_CALL* Release)(IQovChunkSource* self);
    QovResult(QOV_CALL* SetChunks)(IQovChunkSource* self, uint32_t chunks);
    QovResult(QOV_CALL* SetReadAhead)(IQovChunkSource* self, int32_t bytes);
} IQovChunkSourceVtbl;
struct IQovChunkSource {
    const IQovChunkSourceVtbl* vtbl;
};

/* Bytes that may still be arriving: EnsureAvailable answers 1 when the next count bytes can be
 * read now, else 0 (their records are requested); Service requests the read-ahead. */
typedef struct IQovStreamCache IQovStreamCache;
typedef struct IQovStreamCacheVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovStreamCache* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovStreamCache* self);
    uint32_t(QOV_CALL* Release)(IQovStreamCache* self);
    int32_t(QOV_CALL* EnsureAvailable)(IQovStreamCache* self, int32_t count);
    int32_t(QOV_CALL* GetReadAhead)(IQovStreamCache* self);
    QovResult(QOV_CALL* Service)(IQovStreamCache* self);
} IQovStreamCacheVtbl;
struct IQovStreamCache {
    const IQovStreamCacheVtbl* vtbl;
};

/* A stream over one internet download (class QOV_CLSID_NET_STREAM, also answering IQovStream,
 * IQovStreamCache, whose slot 4 answers the options value, and IQovDownloadSink). SetUrl names
 * the address; Open for reading (access 0) starts the download and the stream reads the bytes
 * while they arrive: a read ahead of the data waits for them while the wait cursor turns, and
 * Escape, Ctrl+Break or 10 s without data end the wait with QOV_E_READ_WRITE. Only http and
 * https are fetched, at most 64 MiB. GetUrl and GetData hand the caller a movable block of the
 * host (GetData only once the download completed and the stream is closed); IsComplete answers
 * 1 when every announced byte arrived without error; GetResult answers the download's status
 * (0 none) and the bytes received. Codes: 0x80040050 not open, 0x80040051 open, 0x80040052 no
 * argument or no data, 0x80040053 failed, 0x80040054 fewer bytes than asked, 0x80040055 not
 * for reading, 0x80040056 beyond the end. */
static const QovGuid QOV_CLSID_NET_STREAM
    = { 0xA0E2BEE6, 0x2B8D, 0x11D1, { 0x98, 0x28, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E } };
static const QovGuid QOV_IID_NET_STREAM
    = { 0x38D27576, 0x2DDB, 0x11D1, { 0xAA, 0xE9, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E } };
static const QovGuid QOV_IID_STREAM_CACHE
    = { 0x787AFE90, 0x398A, 0x11D1, { 0x87, 0xBB, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E } };
typedef struct IQovNetStream IQovNetStream;
typedef struct IQovNetStreamVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovNetStream* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovNetStream* self);
    uint32_t(QOV_CALL* Release)(IQovNetStream* self);
    QovResult(QOV_CALL* GetUrl)(IQovNetStream* self, uint32_t* block);
    QovResult(QOV_CALL* SetUrl)(IQovNetStream* self, const char* address);
    QovResult(QOV_CALL* SetOptions)(IQovNetStream* self, int32_t value);
    int32_t(QOV_CALL* IsComplete)(IQovNetStream* self);
    QovResult(QOV_CALL* Start)(IQovNetStream* self);
    QovResult(QOV_CALL* Abort)(IQovNetStream* self);
    QovResult(QOV_CALL* GetResult)(IQovNetStream* self, int32_t* bytes);
    QovResult(QOV_CALL* WaitForBytes)(IQovNetStream* self, int32_t count);
    QovResult(QOV_CALL* LockData)(IQovNetStream* self, void** address);
    QovResult(QOV_CALL* UnlockData)(IQovNetStream* self);
    QovResult(QOV_CALL* GetData)(IQovNetStream* self, uint32_t* block, int32_t* size);
} IQovNetStreamVtbl;
struct IQovNetStream {
    const IQovNetStreamVtbl* vtbl;
};

/* What a downloader reports to: the start, the completion and the progress of a transfer with
 * its status (0 no error), the total size it announced (-1 unknown) and the bytes just
 * received. The second, third and fifth arguments of OnProgress are not used. */
static const QovGuid QOV_IID_DOWNLOAD_SINK
    = { 0xA7BC0111, 0x0B36, 0x11D0, { 0xB8, 0xED, 0x00, 0x20, 0xAF, 0x23, 0x3A, 0x70 } };
typedef struct IQovDownloadSink IQovDownloadSink;
typedef struct IQovDownloadSinkVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovDownloadSink* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovDownloadSink* self);
    uint32_t(QOV_CALL* Release)(IQovDownloadSink* self);
    QovResult(QOV_CALL* OnStart)(IQovDownloadSink* self, int32_t status);
    QovResult(QOV_CALL* OnComplete)(IQovDownloadSink* self, int32_t status);
    QovResult(QOV_CALL* OnProgress)(IQovDownloadSink* self, int32_t status, int32_t unused1,
        int32_t unused2, int32_t total, int32_t unused3, int32_t bytes);
    QovResult(QOV_CALL* SetStatus)(IQovDownloadSink* self, int32_t status);
} IQovDownloadSinkVtbl;
struct IQovDownloadSink {
    const IQovDownloadSinkVtbl* vtbl;
};

/* A download's status (class QOV_CLSID_DOWNLOAD_STATUS, also answering IQovDownloadSink, which
 * fills it): SetTimeout sets the milliseconds of silence after which Query reports the
 * download timed out (0 never, at most 32767; 10000 when made) and counts as activity; Query
 * gives the last status, the bytes received, the announced total, timed out (0 or 1) and done
 * (1 once the download completed). */
static const QovGuid QOV_CLSID_DOWNLOAD_STATUS
    = { 0xFC1FFC21, 0x532E, 0x11D0, { 0x84, 0x20, 0x00, 0xAA, 0x00, 0xB4, 0xDA, 0xA4 } };
static const QovGuid QOV_IID_DOWNLOAD_STATUS
    = { 0xFC1FFC23, 0x532E, 0x11D0, { 0x84, 0x20, 0x00, 0xAA, 0x00, 0xB4, 0xDA, 0xA4 } };
typedef struct IQovDownloadStatus IQovDownloadStatus;
typedef struct IQovDownloadStatusVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovDownloadStatus* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovDownloadStatus* self);
    uint32_t(QOV_CALL* Release)(IQovDownloadStatus* self);
    QovResult(QOV_CALL* SetTimeout)(IQovDownloadStatus* self, int32_t milliseconds);
    QovResult(QOV_CALL* Query)(IQovDownloadStatus* self, int32_t* status, int32_t* bytes,
        int32_t* total, int32_t* timed_out, int32_t* done);
} IQovDownloadStatusVtbl;
struct IQovDownloadStatus {
    const IQovDownloadStatusVtbl* vtbl;
};

/* The built-in services plug-ins reach through their callback object. */
static const QovGuid QOV_IID_VALUES
    = { 0x151A5780, 0x32BD, 0x11D0, { 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08 } };
static const QovGuid QOV_IID_VALUE_CONVERT
    = { 0x638A3D90, 0xF6DF, 0x11D0, { 0xB4, 0xFA, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A } };
static const QovGuid QOV_IID_STREAM
    = { 0xAC734D52, 0x005D, 0x042A, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_MEMORY_STREAM
    = { 0xACAC0D60, 0x0000, 0x1832, { 0x00, 0x00, 0x00, 0x00, 0x94, 0x07, 0xD0, 0x99 } };
static const QovGuid QOV_CLSID_MEMORY_STREAM
    = { 0xACAC0D42, 0x0000, 0x1122, { 0x00, 0x00, 0x00, 0x00, 0x94, 0x07, 0xD0, 0x99 } };

/* ---- The host callback's services */

#define QOV_UNKNOWN_SLOTS(T)                                                                       \
    QovResult(QOV_CALL* QueryInterface)(T * self, const QovGuid* iid, void** out);                 \
    uint32_t(QOV_CALL* AddRef)(T * self);                                                          \
    uint32_t(QOV_CALL* Release)(T * self)

static const QovGuid QOV_IID_ALERT
    = { 0xF7A9F061, 0x6A86, 0x11D1, { 0x81, 0xF7, 0x00, 0xAA, 0x00, 0xB9, 0x01, 0xD6 } };
static const QovGuid QOV_IID_UTILS
    = { 0xAC96CF89, 0x0045, 0x5879, { 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB } };
static const QovGuid QOV_IID_UTILS2
    = { 0x3F698780, 0x32BE, 0x11D0, { 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08 } };
static const QovGuid QOV_IID_WINDOWS
    = { 0xD9088160, 0x32BF, 0x11D0, { 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08 } };
static const QovGuid QOV_IID_DIALOGS
    = { 0xD9088161, 0x32BF, 0x11D0, { 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08 } };
static const QovGuid QOV_IID_PROGRESS
    = { 0xABB2E822, 0x0000, 0x74CD, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_APP_INFO
    = { 0xACC7E2B8, 0x000A, 0xB4D0, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_HANDLE_DETACH
    = { 0xDEB0F19E, 0x9ED8, 0x11D0, { 0xA3, 0xC1, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF } };
static const QovGuid QOV_IID_MASK
    = { 0xAE5C6B3A, 0x00A8, 0xED2F, { 0x00, 0x00, 0x08, 0x00, 0x07, 0xCC, 0x18, 0xDF } };
static const QovGuid QOV_IID_LISTS_OLD
    = { 0xAC96CF98, 0x0045, 0x5C0B, { 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB } };
static const QovGuid QOV_IID_LIST
    = { 0x1399C84C, 0x43E6, 0x11D1, { 0x95, 0x19, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A } };
static const QovGuid QOV_IID_PROP_LIST
    = { 0xD9864BEE, 0x43E5, 0x11D1, { 0x95, 0x19, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A } };
static const QovGuid QOV_IID_BROWSER
    = { 0xF7A9F060, 0x6A86, 0x11D1, { 0x81, 0xF7, 0x00, 0xAA, 0x00, 0xB9, 0x01, 0xD6 } };
static const QovGuid QOV_IID_PLAYER
    = { 0x73D73CFA, 0x54E9, 0x11CF, { 0x96, 0x7F, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49 } };
static const QovGuid QOV_IID_PIECE
    = { 0xECFE0820, 0x1329, 0x11D0, { 0x85, 0xBC, 0x00, 0xC0, 0x4F, 0xD4, 0x46, 0x77 } };
static const QovGuid QOV_CLSID_PIECE
    = { 0x940878F0, 0x1B1A, 0x11D0, { 0x85, 0xC2, 0x00, 0xC0, 0x4F, 0xD4, 0x46, 0x77 } };
static const QovGuid QOV_IID_DRAW_SURFACE
    = { 0xAC96CF3E, 0x0045, 0x4748, { 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB } };
static const QovGuid QOV_IID_GRAPHICS_CONTEXT
    = { 0x77FEF70C, 0x50F5, 0x11CF, { 0x96, 0xC6, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49 } };
static const QovGuid QOV_CLSID_GRAPHICS_CONTEXT
    = { 0xE812AC60, 0x50F4, 0x11CF, { 0x96, 0xC6, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49 } };
static const QovGuid QOV_IID_STAGE_CHANGE
    = { 0xAC96CF79, 0x0045, 0x551B, { 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB } };
static const QovGuid QOV_IID_STAGE_CHANGE_BIND
    = { 0x7B40B32E, 0x51CC, 0x11CF, { 0x9D, 0x58, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49 } };
static const QovGuid QOV_CLSID_STAGE_CHANGE
    = { 0xD581007A, 0x51B6, 0x11CF, { 0x96, 0x34, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49 } };

/* The 40-byte bitmap header, a colour of its table, and the header with its table. */
typedef struct QovBitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height; /* negative: the rows run top-down */
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t colors_used;
    uint32_t colors_important;
} QovBitmapInfoHeader;
typedef struct QovRgbQuad {
    uint8_t blue, green, red, reserved;
} QovRgbQuad;
typedef struct QovBitmapInfo {
    QovBitmapInfoHeader header;
    QovRgbQuad colors[1];
} QovBitmapInfo;

/* A drawing target, copied in and out whole. Kind 1: dc and window; 2: info and bits (a
 * bitmap in memory); 3: dc and the bitmap selected in it (may be 0). Handles of the platform
 * are ids. */
typedef struct QovDrawTarget {
    int32_t kind;
    uint32_t dc;
    uint32_t window;
    uint32_t bitmap;
    const QovBitmapInfo* info;
    void* bits;
    uintptr_t spare;
} QovDrawTarget;

typedef struct QovBounds {
    int32_t left, top, right, bottom;
} QovBounds;

/* A surface to draw on. DrawDib modes: 0 copy, 1, 8 and 36 masked by white or the matte, 2
 * erase, 3 merge-paint, 4 inverted copy, 6 inverted erase. colors: foreground and background
 * {red, green, blue, form} (form 1 RGB, 0 the palette entry of the first byte), or null. */
typedef struct IQovDrawSurface IQovDrawSurface;
typedef struct IQovDrawSurfaceVtbl {
    QOV_UNKNOWN_SLOTS(IQovDrawSurface);
    QovResult(QOV_CALL* GetBounds)(IQovDrawSurface* self, QovBounds* out);
    QovResult(QOV_CALL* GetDepth)(IQovDrawSurface* self, int32_t* bits);
    QovResult(QOV_CALL* GetTarget)(IQovDrawSurface* self, QovDrawTarget* out);
    QovResult(QOV_CALL* Retarget)(IQovDrawSurface* self, const QovDrawTarget* target);
    QovResult(QOV_CALL* DrawDib)(IQovDrawSurface* self, const QovRect* destination,
        IQovDrawSurface* source, const QovRect* source_rect, int32_t mode, const uint8_t* colors,
        uint32_t clip);
} IQovDrawSurfaceVtbl;
struct IQovDrawSurface {
    const IQovDrawSurfaceVtbl* vtbl;
};

typedef struct IQovGraphicsContext IQovGraphicsContext;
typedef struct IQovGraphicsContextVtbl {
    QOV_UNKNOWN_SLOTS(IQovGraphicsContext);
    QovResult(QOV_CALL* SetTarget)(
        IQovGraphicsContext* self, const QovDrawTarget* target, int32_t owns_dc, int32_t locked);
    uint32_t(QOV_CALL* SetSavedBitmap)(IQovGraphicsContext* self, uint32_t bitmap);
} IQovGraphicsContextVtbl;
struct IQovGraphicsContext {
    const IQovGraphicsContextVtbl* vtbl;
};

/* Masks of the white (colour) or border-reached (matte) pixels, as surfaces the caller
 * releases; a picture without such pixels gives 0 and a null surface. */
typedef struct IQovMask IQovMask;
typedef struct IQovMaskVtbl {
    QOV_UNKNOWN_SLOTS(IQovMask);
    QovResult(QOV_CALL* MatteMaskFromSurface)(
        IQovMask* self, IQovDrawSurface* surface, IQovDrawSurface** out, int32_t flag);
    QovResult(QOV_CALL* MatteMaskFromDib)(IQovMask* self, const QovBitmapInfo* info,
        const void* bits, IQovDrawSurface** out, int32_t flag);
    QovResult(QOV_CALL* ColorMaskFromSurface)(
        IQovMask* self, IQovDrawSurface* surface, IQovDrawSurface** out, int32_t flag);
    QovResult(QOV_CALL* ColorMaskFromDib)(IQovMask* self, const QovBitmapInfo* info,
        const void* bits, IQovDrawSurface** out, int32_t flag);
} IQovMaskVtbl;
struct IQovMask {
    const IQovMaskVtbl* vtbl;
};

/* Shows the text in a message with one button and returns when the learner closed it. */
typedef struct IQovAlert IQovAlert;
typedef struct IQovAlertVtbl {
    QOV_UNKNOWN_SLOTS(IQovAlert);
    QovResult(QOV_CALL* Alert)(IQovAlert* self, const char* text);
} IQovAlertVtbl;
struct IQovAlert {
    const IQovAlertVtbl* vtbl;
};

/* A plug-in dialog's procedure: the dialog's window id, the message and its two words; it
 * answers nonzero for a message it handled. A push button (or Cancel) whose WM_COMMAND it
 * answers 0 for ends the dialog with the button's id. */
typedef intptr_t(QOV_CALL* QovDialogProc)(
    uint32_t dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* The window operations have no effect: Window5 answers 0, the others QOV_E_NOT_IMPLEMENTED. */
typedef struct IQovWindows IQovWindows;
typedef struct IQovWindowsVtbl {
    QOV_UNKNOWN_SLOTS(IQovWindows);
    QovResult(QOV_CALL* Window1)(IQovWindows* self, uintptr_t a);
    QovResult(QOV_CALL* Window2)(IQovWindows* self, uintptr_t a);
    QovResult(QOV_CALL* Window3)(IQovWindows* self, uintptr_t a, uintptr_t b, uintptr_t c);
    QovResult(QOV_CALL* Window4)(IQovWindows* self, uintptr_t a);
    QovResult(QOV_CALL* Window5)(IQovWindows* self, uintptr_t a, uintptr_t b);
    QovResult(QOV_CALL* Window6)(
        IQovWindows* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    QovResult(QOV_CALL* Window7)(IQovWindows* self, uintptr_t a);
    QovResult(QOV_CALL* Window8)(IQovWindows* self, uintptr_t a, uintptr_t b, uintptr_t c);
    QovResult(QOV_CALL* Window9)(IQovWindows* self, uintptr_t a);
    QovResult(QOV_CALL* Window10)(IQovWindows* self, uintptr_t a);
    QovResult(QOV_CALL* Window11)(IQovWindows* self, uintptr_t a);
} IQovWindowsVtbl;
struct IQovWindows {
    const IQovWindowsVtbl* vtbl;
};

/* DialogBox and DialogBoxParam run a dialog of the plug-in modally, owned by the runtime's
 * top-level window, and answer its result (-1 when it cannot be made). The instance is any
 * address inside the plug-in's library; the template is a resource number (below 0x10000) or
 * a name in the compiled resource file beside the library (NAME.rsb for NAME.p32, written by
 * the resource compiler's --binary). GetAppWindow gives no module and the runtime's top-level
 * window. */
typedef struct IQovDialogs IQovDialogs;
typedef struct IQovDialogsVtbl {
    QOV_UNKNOWN_SLOTS(IQovDialogs);
    intptr_t(QOV_CALL* DialogBox)(
        IQovDialogs* self, void* instance, const void* dialog_template, QovDialogProc proc);
    QovResult(QOV_CALL* GetAppWindow)(IQovDialogs* self, void** instance, uint32_t* window);
    intptr_t(QOV_CALL* DialogBoxParam)(IQovDialogs* self, void* instance,
        const void* dialog_template, QovDialogProc proc, intptr_t parameter);
    QovResult(QOV_CALL* Reserved1)(IQovDialogs* self, uintptr_t a);
    QovResult(QOV_CALL* Reserved2)(IQovDialogs* self, uintptr_t a);
} IQovDialogsVtbl;
struct IQovDialogs {
    const IQovDialogsVtbl* vtbl;
};

/* Palette colours: without a current palette both answer QOV_E_WRONG_STATE. NewGC takes a
 * target of kind 1-3. */
typedef struct IQovUtils2 IQovUtils2;
typedef struct IQovUtils2Vtbl {
    QOV_UNKNOWN_SLOTS(IQovUtils2);
    QovResult(QOV_CALL* Reserved1)(IQovUtils2* self, uintptr_t a);
    QovResult(QOV_CALL* Reserved2)(IQovUtils2* self, uintptr_t a, uintptr_t b);
    QovResult(QOV_CALL* Reserved3)(IQovUtils2* self, uintptr_t a, uintptr_t b, uintptr_t c);
    QovResult(QOV_CALL* Reserved4)(
        IQovUtils2* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    QovResult(QOV_CALL* Reserved5)(
        IQovUtils2* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e);
    QovResult(QOV_CALL* NewGC)(
        IQovUtils2* self, const QovDrawTarget* target, IQovDrawSurface** out);
    QovResult(QOV_CALL* RgbToIndex)(IQovUtils2* self, const uint8_t rgb[3], uint8_t* index);
    QovResult(QOV_CALL* IndexToRgb)(IQovUtils2* self, int32_t index, uint8_t rgb[3]);
} IQovUtils2Vtbl;
struct IQovUtils2 {
    const IQovUtils2Vtbl* vtbl;
};

/* The older utility table: the reserved slots, IQovValues' operations, NewGC, the window and
 * dialog operations and the palette colours in one. */
typedef struct IQovUtils IQovUtils;
typedef struct IQovUtilsVtbl {
    QOV_UNKNOWN_SLOTS(IQovUtils);
    QovResult(QOV_CALL* Reserved1)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Reserved2)(IQovUtils* self, uintptr_t a, uintptr_t b);
    QovResult(QOV_CALL* Reserved3)(IQovUtils* self, uintptr_t a, uintptr_t b, uintptr_t c);
    QovResult(QOV_CALL* Reserved4)(
        IQovUtils* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    QovResult(QOV_CALL* Reserved5)(
        IQovUtils* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e);
    QovResult(QOV_CALL* StringToSymbol)(IQovUtils* self, const char* text, uint32_t* symbol);
    QovResult(QOV_CALL* SymbolToString)(
        IQovUtils* self, uint32_t symbol, char* buffer, int32_t size);
    QovResult(QOV_CALL* GetValueType)(IQovUtils* self, const QovValue* value, int32_t* type);
    QovResult(QOV_CALL* CopyValue)(IQovUtils* self, QovValue* value);
    QovResult(QOV_CALL* ReleaseValue)(IQovUtils* self, QovValue* value);
    QovResult(QOV_CALL* ValueToInteger)(IQovUtils* self, const QovValue* value, int32_t* out);
    QovResult(QOV_CALL* ValueToSymbol)(IQovUtils* self, const QovValue* value, uint32_t* out);
    QovResult(QOV_CALL* ValueToFloat)(IQovUtils* self, const QovValue* value, double* out);
    QovResult(QOV_CALL* StringLength)(IQovUtils* self, const QovValue* value, int32_t* out);
    QovResult(QOV_CALL* ValueToString)(
        IQovUtils* self, const QovValue* value, char* buffer, int32_t size);
    QovResult(QOV_CALL* LockString)(IQovUtils* self, const QovValue* value, const char** text);
    QovResult(QOV_CALL* UnlockString)(IQovUtils* self, const QovValue* value);
    QovResult(QOV_CALL* ValueToPoint)(IQovUtils* self, const QovValue* value, QovPoint* out);
    QovResult(QOV_CALL* ValueToRect)(IQovUtils* self, const QovValue* value, QovRect* out);
    QovResult(QOV_CALL* IntegerToValue)(IQovUtils* self, int32_t x, QovValue* out);
    QovResult(QOV_CALL* SymbolToValue)(IQovUtils* self, uint32_t symbol, QovValue* out);
    QovResult(QOV_CALL* FloatToValue)(IQovUtils* self, double x, QovValue* out);
    QovResult(QOV_CALL* StringToValue)(IQovUtils* self, const char* text, QovValue* out);
    QovResult(QOV_CALL* HandleToStringValue)(IQovUtils* self, int32_t handle, QovValue* out);
    QovResult(QOV_CALL* PointToValue)(IQovUtils* self, const QovPoint* point, QovValue* out);
    QovResult(QOV_CALL* RectToValue)(IQovUtils* self, const QovRect* rect, QovValue* out);
    QovResult(QOV_CALL* NewGC)(IQovUtils* self, const QovDrawTarget* target, IQovDrawSurface** out);
    QovResult(QOV_CALL* Window1)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Window2)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Window3)(IQovUtils* self, uintptr_t a, uintptr_t b, uintptr_t c);
    QovResult(QOV_CALL* Window4)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Window5)(IQovUtils* self, uintptr_t a, uintptr_t b);
    QovResult(QOV_CALL* Window6)(
        IQovUtils* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    QovResult(QOV_CALL* Window7)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Window8)(IQovUtils* self, uintptr_t a, uintptr_t b, uintptr_t c);
    QovResult(QOV_CALL* Window9)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Window10)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Window11)(IQovUtils* self, uintptr_t a);
    intptr_t(QOV_CALL* DialogBox)(
        IQovUtils* self, void* instance, const void* dialog_template, QovDialogProc proc);
    QovResult(QOV_CALL* GetAppWindow)(IQovUtils* self, void** instance, uint32_t* window);
    QovResult(QOV_CALL* RgbToIndex)(IQovUtils* self, const uint8_t rgb[3], uint8_t* index);
    QovResult(QOV_CALL* IndexToRgb)(IQovUtils* self, int32_t index, uint8_t rgb[3]);
    intptr_t(QOV_CALL* DialogBoxParam)(IQovUtils* self, void* instance, const void* dialog_template,
        QovDialogProc proc, intptr_t parameter);
    QovResult(QOV_CALL* Reserved6)(IQovUtils* self, uintptr_t a);
    QovResult(QOV_CALL* Reserved7)(IQovUtils* self, uintptr_t a);
} IQovUtilsVtbl;
struct IQovUtils {
    const IQovUtilsVtbl* vtbl;
};

/* The runtime's progress window, one at a time: Open answers QOV_E_BUSY while one shows; the
 * bar runs from 0 to 1000; CheckCancel answers 1 when Cancel was pressed since the last
 * check. */
typedef struct IQovProgress IQovProgress;
typedef struct IQovProgressVtbl {
    QOV_UNKNOWN_SLOTS(IQovProgress);
    QovResult(QOV_CALL* Open)(IQovProgress* self, int32_t show_cancel);
    QovResult(QOV_CALL* SetTitle)(IQovProgress* self, const char* text);
    QovResult(QOV_CALL* SetText)(IQovProgress* self, const char* text);
    QovResult(QOV_CALL* SetProgress)(IQovProgress* self, int32_t done, uint32_t total);
    int32_t(QOV_CALL* CheckCancel)(IQovProgress* self);
    QovResult(QOV_CALL* Close)(IQovProgress* self);
} IQovProgressVtbl;
struct IQovProgress {
    const IQovProgressVtbl* vtbl;
};

/* Kinds: 1 the program's kind ("Projector"), 4 the path of the running program, 5 the
 * product's name, 6 its version; others up to 6 QOV_E_WRONG_STATE, above QOV_E_UNKNOWN_KIND. */
typedef struct IQovAppInfo IQovAppInfo;
typedef struct IQovAppInfoVtbl {
    QOV_UNKNOWN_SLOTS(IQovAppInfo);
    QovResult(QOV_CALL* GetAppString)(IQovAppInfo* self, int32_t kind, char* buffer, int32_t size);
} IQovAppInfoVtbl;
struct IQovAppInfo {
    const IQovAppInfoVtbl* vtbl;
};

/* Numbered memory blocks, one table per callback object (every interface of it answers from
 * the same table); 0 is no handle. The answers are values, not result codes: NewHandle the
 * number or 0, GetHandleSize the size or 0, SetHandleSize 1 done or 0, LockHandle the address
 * or null, FreeMemory the bytes available. */
typedef struct IQovHandles IQovHandles;
typedef struct IQovHandlesVtbl {
    QOV_UNKNOWN_SLOTS(IQovHandles);
    int32_t(QOV_CALL* NewHandle)(IQovHandles* self, int32_t size);
    int32_t(QOV_CALL* NewHandleClear)(IQovHandles* self, int32_t size);
    void(QOV_CALL* DisposeHandle)(IQovHandles* self, int32_t handle);
    int32_t(QOV_CALL* GetHandleSize)(IQovHandles* self, int32_t handle);
    int32_t(QOV_CALL* SetHandleSize)(IQovHandles* self, int32_t handle, int32_t size);
    void*(QOV_CALL* LockHandle)(IQovHandles* self, int32_t handle);
    void(QOV_CALL* UnlockHandle)(IQovHandles* self, int32_t handle);
    int32_t(QOV_CALL* FreeMemory)(IQovHandles* self);
} IQovHandlesVtbl;
struct IQovHandles {
    const IQovHandlesVtbl* vtbl;
};

/* Takes the block out of the table: its id (a memory stream's SetBuffer takes it), 0 when the
 * number holds none; the caller owns the block. */
typedef struct IQovHandleDetach IQovHandleDetach;
typedef struct IQovHandleDetachVtbl {
    QOV_UNKNOWN_SLOTS(IQovHandleDetach);
    uint32_t(QOV_CALL* DetachHandle)(IQovHandleDetach* self, int32_t handle);
} IQovHandleDetachVtbl;
struct IQovHandleDetach {
    const IQovHandleDetachVtbl* vtbl;
};

/* Lists of the calculation language: the list argument is a value of type 7 or 8 that keeps
 * the list on every path; indexes count from 1; values handed out are the caller's to
 * release. Count answers the element count (0 for a value that is not a list). */
typedef struct IQovListsOld IQovListsOld;
typedef struct IQovListsOldVtbl {
    QOV_UNKNOWN_SLOTS(IQovListsOld);
    QovResult(QOV_CALL* NewList)(IQovListsOld* self, QovValue* out);
    QovResult(QOV_CALL* Append)(IQovListsOld* self, QovValue* list, const QovValue* value);
    int32_t(QOV_CALL* Count)(IQovListsOld* self, QovValue* list);
    QovResult(QOV_CALL* GetAt)(IQovListsOld* self, QovValue* list, int32_t n, QovValue* out);
    QovResult(QOV_CALL* SetAt)(
        IQovListsOld* self, QovValue* list, int32_t n, const QovValue* value);
    QovResult(QOV_CALL* NewPropList)(IQovListsOld* self, QovValue* out);
    QovResult(QOV_CALL* AddProp)(
        IQovListsOld* self, QovValue* list, const QovValue* key, const QovValue* value);
    QovResult(QOV_CALL* GetProp)(
        IQovListsOld* self, QovValue* list, const QovValue* key, QovValue* out);
    QovResult(QOV_CALL* SetProp)(
        IQovListsOld* self, QovValue* list, const QovValue* key, const QovValue* value);
    QovResult(QOV_CALL* GetPropKeyAt)(IQovListsOld* self, QovValue* list, int32_t n, QovValue* key);
} IQovListsOldVtbl;
struct IQovListsOld {
    const IQovListsOldVtbl* vtbl;
};

typedef struct IQovList IQovList;
typedef struct IQovListVtbl {
    QOV_UNKNOWN_SLOTS(IQovList);
    QovResult(QOV_CALL* NewList)(IQovList* self, QovValue* out);
    int32_t(QOV_CALL* Count)(IQovList* self, QovValue* list);
    QovResult(QOV_CALL* GetAt)(IQovList* self, QovValue* list, int32_t n, QovValue* out);
    QovResult(QOV_CALL* SetAt)(IQovList* self, QovValue* list, int32_t n, const QovValue* value);
    QovResult(QOV_CALL* Append)(IQovList* self, QovValue* list, const QovValue* value);
    QovResult(QOV_CALL* FindElement)(
        IQovList* self, QovValue* list, const QovValue* value, int32_t* index);
    QovResult(QOV_CALL* InsertAt)(IQovList* self, QovValue* list, int32_t n, const QovValue* value);
    QovResult(QOV_CALL* DeleteAt)(IQovList* self, QovValue* list, int32_t n);
} IQovListVtbl;
struct IQovList {
    const IQovListVtbl* vtbl;
};

typedef struct IQovPropList IQovPropList;
typedef struct IQovPropListVtbl {
    QOV_UNKNOWN_SLOTS(IQovPropList);
    QovResult(QOV_CALL* NewPropList)(IQovPropList* self, QovValue* out);
    int32_t(QOV_CALL* Count)(IQovPropList* self, QovValue* list);
    QovResult(QOV_CALL* GetAt)(
        IQovPropList* self, QovValue* list, int32_t n, QovValue* key, QovValue* value);
    QovResult(QOV_CALL* SetAt)(
        IQovPropList* self, QovValue* list, int32_t n, const QovValue* key, const QovValue* value);
    QovResult(QOV_CALL* AddProp)(
        IQovPropList* self, QovValue* list, const QovValue* key, const QovValue* value);
    QovResult(QOV_CALL* GetProp)(
        IQovPropList* self, QovValue* list, const QovValue* key, QovValue* out);
    QovResult(QOV_CALL* SetProp)(
        IQovPropList* self, QovValue* list, const QovValue* key, const QovValue* value);
    QovResult(QOV_CALL* FindPropValue)(
        IQovPropList* self, QovValue* list, const QovValue* value, int32_t* index);
    QovResult(QOV_CALL* InsertAt)(
        IQovPropList* self, QovValue* list, int32_t n, const QovValue* key, const QovValue* value);
    QovResult(QOV_CALL* DeleteAt)(IQovPropList* self, QovValue* list, int32_t n);
    QovResult(QOV_CALL* DeleteProp)(IQovPropList* self, QovValue* list, const QovValue* key);
} IQovPropListVtbl;
struct IQovPropList {
    const IQovPropListVtbl* vtbl;
};

/* Opens an http, https or mailto address in the user's browser: 0 when the opener started,
 * QOV_E_WRONG_STATE when none can be, QOV_E_INVALID_ARGUMENT for any other address. */
typedef struct IQovBrowser IQovBrowser;
typedef struct IQovBrowserVtbl {
    QOV_UNKNOWN_SLOTS(IQovBrowser);
    QovResult(QOV_CALL* OpenUrl)(IQovBrowser* self, const char* address);
} IQovBrowserVtbl;
struct IQovBrowser {
    const IQovBrowserVtbl* vtbl;
};

/* A plug-in object that sends events to the piece. Its event tables are text, one event a line:
 * the name, then its argument names separated by commas; GetEventTable is asked of a class
 * sender, GetIconEventTable of a Sprite icon's asset. GetName gives the name shown after
 * "Plexa ". Reply hears SendEventReply: the event's symbol, the value (the host releases it
 * after the call) and the reference the post gave. */
static const QovGuid QOV_IID_EVENT_SENDER
    = { 0x161D29AC, 0x438C, 0x11D0, { 0x8A, 0x0E, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF } };
typedef struct IQovEventSender IQovEventSender;
typedef struct IQovEventSenderVtbl {
    QOV_UNKNOWN_SLOTS(IQovEventSender);
    QovResult(QOV_CALL* GetEventTable)(IQovEventSender* self, char* buffer, int32_t size);
    QovResult(QOV_CALL* GetIconEventTable)(IQovEventSender* self, char* buffer, int32_t size);
    QovResult(QOV_CALL* GetName)(IQovEventSender* self, char* buffer, int32_t size);
    QovResult(QOV_CALL* Reply)(
        IQovEventSender* self, uint32_t event, const QovValue* value, int32_t refcon);
} IQovEventSenderVtbl;
struct IQovEventSender {
    const IQovEventSenderVtbl* vtbl;
};

/* The piece that is open at each call. Icons are file slot << 16 | node. GetIconDib gives a
 * packed DIB as a handle number of IQovHandles; palettes are ids (the caller deletes what
 * GetPalette gives). */
typedef struct IQovPiece IQovPiece;
typedef struct IQovPieceVtbl {
    QOV_UNKNOWN_SLOTS(IQovPiece);
    QovResult(QOV_CALL* GetIconDib)(
        IQovPiece* self, int32_t* handle, uint32_t palette, uint32_t icon);
    QovResult(QOV_CALL* GetIconMetafile)(IQovPiece* self, uint32_t* metafile, uint32_t icon);
    QovResult(QOV_CALL* EvalExpression)(IQovPiece* self, const char* text, QovValue* out,
        int32_t statements, int32_t* error_start, int32_t* error_end);
    QovResult(QOV_CALL* FindIconByTitle)(IQovPiece* self, const char* title, uint32_t* icon);
    QovResult(QOV_CALL* GetVariableValue)(
        IQovPiece* self, const char* name, uint32_t context, QovValue* out);
    QovResult(QOV_CALL* SetVariableValue)(
        IQovPiece* self, const char* name, uint32_t context, int32_t create, const QovValue* value);
    QovResult(QOV_CALL* GetPalette)(IQovPiece* self, uint32_t* palette);
    QovResult(QOV_CALL* SetStagePalette)(
        IQovPiece* self, uint32_t palette, int32_t use_as_is, int32_t flags);
    QovResult(QOV_CALL* UsePiecePalette)(IQovPiece* self);
    QovResult(QOV_CALL* ResolvePath)(IQovPiece* self, const char* path, char* buffer, int32_t size);
    QovResult(QOV_CALL* GetStageGC)(IQovPiece* self, IQovDrawSurface** out);
    QovResult(QOV_CALL* PostEvent)(IQovPiece* self, uint32_t event, IQovEventSender* sender,
        int32_t count, const QovValue* arguments);
    QovResult(QOV_CALL* PostEventWithReply)(IQovPiece* self, uint32_t event,
        IQovEventSender* sender, int32_t count, const QovValue* arguments, int32_t refcon);
} IQovPieceVtbl;
struct IQovPiece {
    const IQovPieceVtbl* vtbl;
};

typedef struct IQovPlayer IQovPlayer;
typedef struct IQovPlayerVtbl {
    QOV_UNKNOWN_SLOTS(IQovPlayer);
    QovResult(QOV_CALL* GetActivePiece)(IQovPlayer* self, IQovPiece** out);
    QovResult(QOV_CALL* StopSound)(IQovPlayer* self);
} IQovPlayerVtbl;
struct IQovPlayer {
    const IQovPlayerVtbl* vtbl;
};

/* The rectangles a plug-in changed on the stage, for the display object it is bound to. */
typedef struct IQovStageChange IQovStageChange;
typedef struct IQovStageChangeVtbl {
    QOV_UNKNOWN_SLOTS(IQovStageChange);
    QovResult(QOV_CALL* AddDamageRect)(IQovStageChange* self, const QovRect* rect);
    QovResult(QOV_CALL* AddUpdateRect)(IQovStageChange* self, const QovRect* rect);
} IQovStageChangeVtbl;
struct IQovStageChange {
    const IQovStageChangeVtbl* vtbl;
};

typedef struct IQovStageChangeBind IQovStageChangeBind;
typedef struct IQovStageChangeBindVtbl {
    QOV_UNKNOWN_SLOTS(IQovStageChangeBind);
    QovResult(QOV_CALL* SetDisplayObject)(IQovStageChangeBind* self, uint32_t object);
} IQovStageChangeBindVtbl;
struct IQovStageChangeBind {
    const IQovStageChangeBindVtbl* vtbl;
};

/* ---- assets, sprites and the viewer */

static const QovGuid QOV_IID_ASSET
    = { 0xAC401E5C, 0x0001, 0xA855, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26 } };
static const QovGuid QOV_IID_ASSET_CALLBACK
    = { 0xACC33D03, 0x0136, 0x8B39, { 0x00, 0x00, 0x08, 0x00, 0x07, 0xFC, 0x20, 0xC1 } };
static const QovGuid QOV_IID_ASSET_BIND
    = { 0x0E1FF891, 0x5451, 0x11D0, { 0x85, 0xEB, 0x00, 0xC0, 0x4F, 0xD4, 0x46, 0x77 } };
static const QovGuid QOV_IID_ASSET_CALLBACK2
    = { 0x5B0D82A6, 0x3257, 0x11D0, { 0xA2, 0x22, 0x00, 0xA0, 0x24, 0x53, 0x44, 0x4C } };
static const QovGuid QOV_IID_ICON_DATA
    = { 0x91432B40, 0x3DCE, 0x11D0, { 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08 } };
static const QovGuid QOV_IID_SPRITE_CALLBACK
    = { 0x8F274464, 0xD126, 0x11CF, { 0xB7, 0x0A, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0 } };
static const QovGuid QOV_IID_SPRITE_SERVICES
    = { 0x50A45060, 0x473C, 0x11D0, { 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08 } };
static const QovGuid QOV_IID_VIEWER_SERVICE
    = { 0xBB5165EA, 0xD44D, 0x11CF, { 0x81, 0x47, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0 } };
static const QovGuid QOV_CLSID_ASSET_CALLBACK
    = { 0x7643527E, 0xD128, 0x11CF, { 0x93, 0xB4, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0 } };
static const QovGuid QOV_CLSID_SPRITE_CALLBACK
    = { 0x84E8B62A, 0xD128, 0x11CF, { 0x93, 0xB4, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0 } };
static const QovGuid QOV_CLSID_VIEWER_SERVICE
    = { 0xE534E6DE, 0xD44D, 0x11CF, { 0xA0, 0xED, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0 } };

/* The message an asset's Notify gets when a watched data slot changes; data points to a
 * QovDataChange. */
#define QOV_NOTIFY_DATA_CHANGED 0x10001
typedef struct QovDataChange {
    int32_t slot;
    const QovValue* value;
} QovDataChange;

/* What a sprite says of itself: two flag words and two plane words (either equal to 2 puts it
 * on the screen plane). */
typedef struct QovSpriteInfo {
    int32_t flags, flags2, mode, mode2;
} QovSpriteInfo;

/* Where and how a sprite draws; source is null for Sprite icons. */
typedef struct QovDrawInfo {
    int32_t top, left, bottom, right;
    int32_t target, state, ink;
    uint8_t foreground[4], background[4];
    int32_t reserved;
    uint8_t flag;
    const QovRect* source;
} QovDrawInfo;

/* The 36-byte event record: key holds the key code or character of events 9 and 10. */
typedef struct QovSpriteEvent {
    int32_t code, key, v, h;
    uint32_t ticks;
    int32_t reserved, modifiers;
    uint8_t zero[8];
} QovSpriteEvent;

typedef struct QovSpriteState {
    int32_t active, one;
} QovSpriteState;

typedef struct IQovAssetCallback IQovAssetCallback;
typedef struct IQovAssetCallbackVtbl {
    QOV_UNKNOWN_SLOTS(IQovAssetCallback);
    QovResult(QOV_CALL* GetFlags)(IQovAssetCallback* self, int32_t* flags);
    QovResult(QOV_CALL* SetFlags)(IQovAssetCallback* self, int32_t flags);
    QovResult(QOV_CALL* NotifyActors)(IQovAssetCallback* self, int32_t message, void* data);
    QovResult(QOV_CALL* ResetBounds)(IQovAssetCallback* self);
} IQovAssetCallbackVtbl;
struct IQovAssetCallback {
    const IQovAssetCallbackVtbl* vtbl;
};

typedef struct IQovAssetCallback2 IQovAssetCallback2;
typedef struct IQovAssetCallback2Vtbl {
    QOV_UNKNOWN_SLOTS(IQovAssetCallback2);
    QovResult(QOV_CALL* GetFlags)(IQovAssetCallback2* self, int32_t* flags);
    QovResult(QOV_CALL* SetFlags)(IQovAssetCallback2* self, int32_t flags);
    QovResult(QOV_CALL* NotifyActors)(IQovAssetCallback2* self, int32_t message, void* data);
    QovResult(QOV_CALL* ResetBounds)(IQovAssetCallback2* self);
    QovResult(QOV_CALL* ReloadMedia)(IQovAssetCallback2* self);
    QovResult(QOV_CALL* UnloadMedia)(IQovAssetCallback2* self);
} IQovAssetCallback2Vtbl;
struct IQovAssetCallback2 {
    const IQovAssetCallback2Vtbl* vtbl;
};

/* The runtime's own: binds the callback object to its asset. */
typedef struct IQovAssetBind IQovAssetBind;
typedef struct IQovAssetBindVtbl {
    QOV_UNKNOWN_SLOTS(IQovAssetBind);
    QovResult(QOV_CALL* SetAsset)(IQovAssetBind* self, void* asset);
} IQovAssetBindVtbl;
struct IQovAssetBind {
    const IQovAssetBindVtbl* vtbl;
};

/* The Sprite icon's data slots (property 1600 + slot). */
typedef struct IQovIconData IQovIconData;
typedef struct IQovIconDataVtbl {
    QOV_UNKNOWN_SLOTS(IQovIconData);
    QovResult(QOV_CALL* GetIconId)(IQovIconData* self, uint32_t* icon);
    QovResult(QOV_CALL* Reserved1)(IQovIconData* self);
    QovResult(QOV_CALL* Reserved2)(IQovIconData* self);
    QovResult(QOV_CALL* Reserved3)(IQovIconData* self);
    QovResult(QOV_CALL* Reserved4)(IQovIconData* self);
    QovResult(QOV_CALL* EvaluateData)(IQovIconData* self, int32_t slot, QovValue* out);
    QovResult(QOV_CALL* WatchData)(IQovIconData* self, int32_t slot, const QovValue* current);
    QovResult(QOV_CALL* UnwatchData)(IQovIconData* self, int32_t slot);
} IQovIconDataVtbl;
struct IQovIconData {
    const IQovIconDataVtbl* vtbl;
};

/* An asset type's object, implemented by plug-ins. Slot 18 is never called. */
typedef struct IQovAsset IQovAsset;
typedef struct IQovAssetVtbl {
    QOV_UNKNOWN_SLOTS(IQovAsset);
    QovResult(QOV_CALL* GetProp)(IQovAsset* self, uint32_t symbol, QovValue* out);
    QovResult(QOV_CALL* SetProp)(IQovAsset* self, uint32_t symbol, const QovValue* value);
    QovResult(QOV_CALL* CallHandler)(
        IQovAsset* self, uint32_t method, int32_t count, QovValue* values, QovValue* result);
    QovResult(QOV_CALL* SetCallback)(IQovAsset* self, IQovAssetCallback2* callback);
    QovResult(QOV_CALL* Notify)(IQovAsset* self, int32_t message, void* data);
    QovResult(QOV_CALL* GetDefaultRect)(IQovAsset* self, QovRect* out);
    QovResult(QOV_CALL* NewMedia)(IQovAsset* self, int32_t argument);
    QovResult(QOV_CALL* StreamOutMedia)(IQovAsset* self, IQovStream* stream);
    QovResult(QOV_CALL* StreamInMedia)(IQovAsset* self, IQovStream* stream);
    QovResult(QOV_CALL* FreeMedia)(IQovAsset* self);
    QovResult(QOV_CALL* GetMediaSize)(IQovAsset* self, int32_t* bytes);
    QovResult(QOV_CALL* GetMediaStreamSize)(IQovAsset* self, int32_t* bytes);
    QovResult(QOV_CALL* StreamOutProps)(IQovAsset* self, IQovStream* stream);
    QovResult(QOV_CALL* StreamInProps)(IQovAsset* self, IQovStream* stream);
    QovResult(QOV_CALL* FreeProps)(IQovAsset* self);
    QovResult(QOV_CALL* Slot18)(IQovAsset* self);
    QovResult(QOV_CALL* GetPropsStreamSize)(IQovAsset* self, int32_t* bytes);
    QovResult(QOV_CALL* NewActor)(IQovAsset* self, void** actor);
} IQovAssetVtbl;
struct IQovAsset {
    const IQovAssetVtbl* vtbl;
};

/* A transition class registers under QOV_IID_ASSET with "actorType" 2, its name as
 * "symbolString" (32 characters at most) and "transitionCaps"; its asset's NewActor gives the
 * actor that reveals a rectangle of the source surface on the destination. The host writes
 * elapsed (ms since the start) before each Step; Step sets *done when the reveal is complete;
 * the host stops at the duration or on Esc anyway, then calls End. Slot 3 is never called. */
typedef struct QovTransitionSettings {
    int32_t smoothness;
    int32_t duration; /* ms */
    int32_t taken;
    int32_t elapsed;
    int32_t spare;
} QovTransitionSettings;
typedef struct IQovTransitionActor IQovTransitionActor;
typedef struct IQovTransitionActorVtbl {
    QOV_UNKNOWN_SLOTS(IQovTransitionActor);
    QovResult(QOV_CALL* Slot3)(IQovTransitionActor* self);
    QovResult(QOV_CALL* Begin)(IQovTransitionActor* self, IQovDrawSurface* destination,
        IQovDrawSurface* source, const QovRect* rect, QovTransitionSettings* settings);
    QovResult(QOV_CALL* Step)(IQovTransitionActor* self, int32_t* done);
    QovResult(QOV_CALL* End)(IQovTransitionActor* self);
} IQovTransitionActorVtbl;
struct IQovTransitionActor {
    const IQovTransitionActorVtbl* vtbl;
};

/* The sprite's callback object: what the runtime does for a sprite of a Sprite icon. */
typedef struct IQovSpriteCallback IQovSpriteCallback;
typedef struct IQovSpriteCallbackVtbl {
    QOV_UNKNOWN_SLOTS(IQovSpriteCallback);
    QovResult(QOV_CALL* AssetChanged)(IQovSpriteCallback* self);
    QovResult(QOV_CALL* RectChanged)(IQovSpriteCallback* self);
    QovResult(QOV_CALL* NotifyAsset)(IQovSpriteCallback* self, int32_t message, void* data);
    QovResult(QOV_CALL* SetAsset)(IQovSpriteCallback* self, IQovAsset* asset);
    QovResult(QOV_CALL* SetDisplayObject)(IQovSpriteCallback* self, uint32_t object);
} IQovSpriteCallbackVtbl;
struct IQovSpriteCallback {
    const IQovSpriteCallbackVtbl* vtbl;
};

typedef struct IQovSpriteServices IQovSpriteServices;
typedef struct IQovSpriteServicesVtbl {
    QOV_UNKNOWN_SLOTS(IQovSpriteServices);
    QovResult(QOV_CALL* GetPiece)(IQovSpriteServices* self, IQovPiece** out);
    QovResult(QOV_CALL* PostEvent)(
        IQovSpriteServices* self, uint32_t event, int32_t count, const QovValue* arguments);
    QovResult(QOV_CALL* PostEventWithReply)(IQovSpriteServices* self, uint32_t event, int32_t count,
        const QovValue* arguments, int32_t refcon);
} IQovSpriteServicesVtbl;
struct IQovSpriteServices {
    const IQovSpriteServicesVtbl* vtbl;
};

/* A sprite, what IQovAsset's NewActor gives (no id of its own). Its properties and calls take
 * the same arguments as the asset's; slot 0 of a call's values is left for the result. */
typedef struct IQovSprite IQovSprite;
typedef struct IQovSpriteVtbl {
    QOV_UNKNOWN_SLOTS(IQovSprite);
    QovResult(QOV_CALL* GetProp)(IQovSprite* self, uint32_t symbol, QovValue* out);
    QovResult(QOV_CALL* SetProp)(IQovSprite* self, uint32_t symbol, const QovValue* value);
    QovResult(QOV_CALL* CallHandler)(
        IQovSprite* self, uint32_t method, int32_t count, QovValue* values, QovValue* result);
    QovResult(QOV_CALL* SetCallback)(IQovSprite* self, IQovSpriteCallback* callback);
    QovResult(QOV_CALL* Notify)(IQovSprite* self, int32_t message, void* data);
    QovResult(QOV_CALL* GetInfo)(IQovSprite* self, QovSpriteInfo* out);
    QovResult(QOV_CALL* Update)(
        IQovSprite* self, IQovStageChange* changes, const QovDrawInfo* info);
    QovResult(QOV_CALL* HitTest)(
        IQovSprite* self, const QovDrawInfo* info, int32_t v, int32_t h, int32_t* hit);
    QovResult(QOV_CALL* Draw)(IQovSprite* self, IQovDrawSurface* surface, const QovDrawInfo* info);
    QovResult(QOV_CALL* Event)(IQovSprite* self, const QovSpriteState* state,
        const QovSpriteEvent* event, int32_t* handled);
} IQovSpriteVtbl;
struct IQovSprite {
    const IQovSpriteVtbl* vtbl;
};

/* The registrations of an interface as the viewer found them: Next gives the next one's
 * dictionary (no reference of its own), QOV_E_NOT_FOUND after the last; Reset starts again. */
static const QovGuid QOV_IID_REGISTRATION_LIST
    = { 0x5E2B7C41, 0x9D03, 0x4F6A, { 0x8B, 0x21, 0x3C, 0x55, 0x0A, 0x7E, 0x19, 0xD4 } };
typedef struct IQovRegistrationList IQovRegistrationList;
typedef struct IQovRegistrationListVtbl {
    QOV_UNKNOWN_SLOTS(IQovRegistrationList);
    QovResult(QOV_CALL* Reset)(IQovRegistrationList* self);
    QovResult(QOV_CALL* Next)(IQovRegistrationList* self, IQovDict** entry);
} IQovRegistrationListVtbl;
struct IQovRegistrationList {
    const IQovRegistrationListVtbl* vtbl;
};

/* Media importers register under this interface with text keys "FileExts" (extensions
 * separated by ";") and "Format" (the format name). */
static const QovGuid QOV_IID_IMPORTER
    = { 0x8C94EF06, 0xD047, 0x11CF, { 0xA5, 0x67, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0 } };

/* The optional viewer a plug-in may offer: the slots the media code calls, the others
 * reserved (a viewer answers 0x800407D0 there). */
typedef struct IQovViewerService IQovViewerService;
typedef struct IQovViewerServiceVtbl {
    QOV_UNKNOWN_SLOTS(IQovViewerService);
    QovResult(QOV_CALL* Start)(IQovViewerService* self);
    QovResult(QOV_CALL* Stop)(IQovViewerService* self);
    /* 5: every registration of iid (flags 0, current 1). */
    QovResult(QOV_CALL* Registrations)(IQovViewerService* self, int32_t flags, const QovGuid* iid,
        int32_t current, IQovRegistrationList** out);
    QovResult(QOV_CALL* Reserved6)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved7)(IQovViewerService* self);
    /* 8: a media object for a file's native form. */
    QovResult(QOV_CALL* MediaForFile)(
        IQovViewerService* self, const char* native, IQovUnknown** out);
    QovResult(QOV_CALL* Reserved9)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved10)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved11)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved12)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved13)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved14)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved15)(IQovViewerService* self);
    QovResult(QOV_CALL* Reserved16)(IQovViewerService* self);
    /* 17: an asset from a media holder or media object; its type name into type. */
    QovResult(QOV_CALL* AssetFromMedia)(
        IQovViewerService* self, IQovUnknown* media, char* type, int32_t size, IQovAsset** out);
} IQovViewerServiceVtbl;
struct IQovViewerService {
    const IQovViewerServiceVtbl* vtbl;
};

/* The importer class: a reader of media streams and the format table its importers share. */
static const QovGuid QOV_CLSID_IMPORTER
    = { 0xF3C0E046, 0x33C0, 0x11CF, { 0xB9, 0x6E, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };

/* A request for a format, 20 bytes: the caller fills the words (0, 0, 1, -1, 2147483647), the
 * format table puts the format's number at 0. */
typedef struct QovFormatRequest {
    int16_t format;
    int16_t pad;
    int32_t word4;
    int32_t word8;
    int32_t word12;
    int32_t word16;
} QovFormatRequest;

/* The importer as reader: 3 a new, empty media holder; 6 read a stream whole into a holder as
 * the request's format (0: whatever its bytes are). Slots 4 and 5 are reserved. */
static const QovGuid QOV_IID_MEDIA_READER
    = { 0x2253DDA6, 0xCA88, 0x11CF, { 0xAD, 0x29, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
typedef struct IQovMediaReader IQovMediaReader;
typedef struct IQovMediaReaderVtbl {
    QOV_UNKNOWN_SLOTS(IQovMediaReader);
    QovResult(QOV_CALL* NewHolder)(IQovMediaReader* self, IQovUnknown** out);
    QovResult(QOV_CALL* Reserved4)(IQovMediaReader* self);
    QovResult(QOV_CALL* Reserved5)(IQovMediaReader* self);
    QovResult(QOV_CALL* ReadStream)(IQovMediaReader* self, IQovUnknown* holder, IQovStream* stream,
        const QovFormatRequest* request);
} IQovMediaReaderVtbl;
struct IQovMediaReader {
    const IQovMediaReaderVtbl* vtbl;
};

/* The importer as format table: 3 complete a request for a format name, 4 the name of a format
 * number (at most size characters with the NUL), 7 the number of the format a data source's
 * bytes are in (the native name, the source, 1 and flags 1 as the caller passes them). Slots
 * 5 and 6 are reserved. */
static const QovGuid QOV_IID_FORMAT_TABLE
    = { 0x0DC991D2, 0xCA88, 0x11CF, { 0xAD, 0x29, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
typedef struct IQovFormatTable IQovFormatTable;
typedef struct IQovFormatTableVtbl {
    QOV_UNKNOWN_SLOTS(IQovFormatTable);
    QovResult(QOV_CALL* CompleteRequest)(
        IQovFormatTable* self, const char* name, QovFormatRequest* request);
    QovResult(QOV_CALL* FormatName)(
        IQovFormatTable* self, int16_t number, char* name, int32_t size);
    QovResult(QOV_CALL* Reserved5)(IQovFormatTable* self);
    QovResult(QOV_CALL* Reserved6)(IQovFormatTable* self);
    QovResult(QOV_CALL* Identify)(IQovFormatTable* self, const char* native, IQovUnknown* source,
        int32_t count, int32_t flags, int16_t* format);
} IQovFormatTableVtbl;
struct IQovFormatTable {
    const IQovFormatTableVtbl* vtbl;
};

#ifdef __cplusplus
}
#endif

#endif /* QOV_ABI_H */
