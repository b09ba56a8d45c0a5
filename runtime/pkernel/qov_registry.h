// The registry of plug-in files (IQovRegistry): a tree of dictionaries, folder > file >
// library > registration, filled from the registration cache and the walk of the plug-in
// folder, with an index of the files by their upper-cased full path while files are added.
// A registration entry's classes come to life through the context's callback object.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>
#include <string>

struct QovSession;

enum : int32_t {
    kQovScanDepth = 5, // sub-folders below the plug-in folder that are walked
    kQovFolderCapacity = 1,
    kQovFileCapacity = 6,
    kQovLibraryCapacity = 4,
    kQovEntryCapacity = 6,
};

enum : uint32_t { kQovOsTypeWalked = 0 };

struct QovRegistryObject {
    IQovRegistry iface;
    IQovAllocator* allocator;
    QovSession* session;
    QovSymbolTable* symbols; // the context's, shared by every dictionary of the tree
    uint32_t ref_count;
    IQovObjList* folders;
    QovSymbolTable* index; // upper-cased full path -> file dictionary; null when not built
};

// 0 with a new empty registry (one reference) in out, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_registry_create(QovSession* session, IQovRegistry** out);
// Empties the registry and cuts it from its context (the close): a reference a plug-in kept
// stays valid, its operations answering QOV_E_WRONG_STATE, until its last release frees it.
void qov_registry_detach(IQovRegistry* registry);
// The kernel's registry behind an interface, or null.
QovRegistryObject* qov_registry_of(IQovRegistry* registry);
// Every file forgotten, the folder list emptied (the cache read's failure and the last release).
void qov_registry_reset(QovRegistryObject* self);

// The registration cache (qov_cache.cpp). Reading empties the registry and fills it from the
// file; any damage fails the read with the registry left empty. Writing stores every bound
// library's class-info table in its dictionary and writes the tree's cacheable entries to a
// temporary file renamed over the old cache, so a failed write leaves the old one whole.
enum : uint32_t { kQovCacheMaxDepth = 8 }; // nested dictionaries below a level's record
[[nodiscard]] QovResult qov_registry_read_cache(QovRegistryObject* self, const char* path);
[[nodiscard]] QovResult qov_registry_write_cache(QovRegistryObject* self, const char* path);

// Keys of the tree.
namespace qov_key {
inline constexpr const char* kDirSpec = "DirSpec";
inline constexpr const char* kFileList = "_rt_FileDictList";
inline constexpr const char* kFileName = "FileName";
inline constexpr const char* kDate = "Date";
inline constexpr const char* kOsType = "OsType";
inline constexpr const char* kEntriesAdded = "FileHasPlexaEntriesAdded";
inline constexpr const char* kKeepInCache = "_rt_KeepInCache";
inline constexpr const char* kLibraryList = "_rt_PlexaDictList";
inline constexpr const char* kLibraryRef = "_rt_PlexaRef";
inline constexpr const char* kAlwaysRegister = "AlwaysCallRegister";
inline constexpr const char* kRegisteredThisRun = "_rt_CalledRegisterOnceThisRun";
inline constexpr const char* kNeedsRegistration = "_rt_NeedsRegistration";
inline constexpr const char* kEntryList = "_rt_RegDictList";
inline constexpr const char* kClassInfo = "PlexaClassInfo";
inline constexpr const char* kSavedInstance = "_rt_SavedInstance";
} // namespace qov_key

// Readers of the tree: a key that is missing or holds another type reads 0 (null, false, an
// all-zero GUID, an empty text).
uint8_t qov_dict_byte(IQovDict* dict, const char* key);
int32_t qov_dict_int(IQovDict* dict, const char* key);
uint64_t qov_dict_date(IQovDict* dict, const char* key);
QovGuid qov_dict_guid(IQovDict* dict, const char* key);
std::string qov_dict_text(IQovDict* dict, const char* key);
// The list under key (no reference added), or null; made when missing and create is true.
IQovObjList* qov_dict_list(IQovDict* dict, const char* key, bool create);
// The object under key (no reference added), or null.
IQovUnknown* qov_dict_object(IQovDict* dict, const char* key);

// Walks a folder on disk: path ending in a separator is a folder (every entry), else a name or
// pattern. Each file found is reported with its last-write time; a sub-folder is walked while
// depth is above 0. A symbolic link stands for its target (path and times); a broken one is a
// plain file. The first nonzero answer ends the walk and is returned.
using QovDiskWalkFn = QovResult (*)(const std::string& path, uint64_t date, void* user);
[[nodiscard]] QovResult qov_walk_folder(
    const char* path, int32_t depth, QovDiskWalkFn callback, void* user);

// "DirSpec" + "FileName" of a file dictionary, or "" when it has none (the host's own library).
std::string qov_registry_file_path(QovRegistryObject* self, IQovDict* file);

// The plug-in folders, as the runtime sets them (the kernel reads no settings).
enum : int32_t {
    kQovFolderPlugins = 0, // the plug-in folder, with its trailing separator
    kQovFolderShared = 1, // a folder shared between programs: none on this system
    kQovFolderCache = 2, // the registration cache's path
};
enum : uint32_t {
    kQovPluginFolderOwn = 1, // folder flags of qov_for_each_plugin_entry
    kQovPluginFolderShared = 2,
};
// Sets the plug-in folder and the cache path (null clears them).
void qov_plugin_folders_set(const char* folder, const char* cache_path);
// Copies the folder of the kind into buffer (kQovMaxPathBytes bytes): 0, or QOV_E_NOT_FOUND
// for a kind this system lacks or one not set.
[[nodiscard]] QovResult qov_plugin_folder(char* buffer, int32_t kind);
// Calls back for every registration of every file found in the plug-in folders the flags name
// (ScanFolder, depth 5); the walks' answers are not reported.
void qov_for_each_plugin_entry(
    QovSession* session, QovScanWalkFn callback, void* user, uint32_t folder_flags);
// Empties the buffer, then the file's full path (GetFilePath's codes).
[[nodiscard]] QovResult qov_plugin_file_of(
    QovSession* session, IQovDict* file, char* buffer, uint32_t size);
