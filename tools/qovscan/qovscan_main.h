// qovscan's work, callable from tests, and the host class it binds (also the tests' host).
#pragma once
#include "runtime/pkernel/qov_library.h"

#include <string>

enum : int {
    kQovscanOk = 0,
    kQovscanFailed = 1, // the cache could not be read (--dump), or the context could not open
    kQovscanBadArguments = 2,
};

// The entry points of a library with one class, QOV_CLSID_HOST_CALLBACK, answering IUnknown
// and IQovHandles, whose operations all answer QOV_E_NOT_IMPLEMENTED.
QovEntryPoints qovscan_host_entry_points();

struct QovRegistryObject;
// The lines of the registry's tree that the cache holds (folder, file, library, registration,
// key), as qovscan prints them.
std::string qovscan_tree_text(QovRegistryObject* registry);

// Runs qovscan with its command line; standard output goes to out, complaints to err.
int qovscan_main(int argc, char** argv, std::string& out, std::string& err);
