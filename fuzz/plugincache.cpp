// Bytes as a registration cache: read into a registry (any damage leaves it empty), written
// and read back to the same tree; then a context opened with it as its cache over an empty
// plug-in folder, registered and closed, whose written cache must read again.
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/scratch.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_session.h"
#include "tools/qovscan/qovscan_main.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& folder()
{
    static const std::string made = [] {
        std::string pattern = fuzz_scratch_folder("fuzz_plugincache");
        std::filesystem::create_directories(pattern + "/plug");
        plat::set_drive_root('T', pattern);
        return pattern;
    }();
    return made;
}

QovSession* open_session(const char* cache)
{
    QovSession* session = nullptr;
    check(qov_session_create(
              nullptr, cache, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session)
        == QOV_OK);
    return session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = folder();
    std::ofstream(root + "/in.mch", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    QovSession* session = open_session(nullptr);
    QovRegistryObject* registry = qov_registry_of(session->registry);
    QovResult read = qov_registry_read_cache(registry, "T:\\in.mch");
    std::string tree = qovscan_tree_text(registry);
    check(read == QOV_OK || tree.empty());
    if (read == QOV_OK) {
        check(qov_registry_write_cache(registry, "T:\\out.mch") == QOV_OK);
        QovSession* again = open_session(nullptr);
        QovRegistryObject* second = qov_registry_of(again->registry);
        check(qov_registry_read_cache(second, "T:\\out.mch") == QOV_OK);
        check(qovscan_tree_text(second) == tree);
        qov_session_close(again);
    }
    qov_session_close(session);

    // The runtime's start and stop with these bytes as its cache.
    session = open_session("T:\\in.mch");
    check(qov_registry_open(session) == QOV_OK);
    QovEntryPoints host = qovscan_host_entry_points();
    check(qov_register_builtin(session, &host) == QOV_OK);
    check(qov_scan_folder(session, "T:\\plug\\", kQovScanDepth) == QOV_OK);
    (void)qov_register_libraries(session, false, nullptr, nullptr);
    qov_session_close(session);
    session = open_session(nullptr);
    check(qov_registry_read_cache(qov_registry_of(session->registry), "T:\\in.mch") == QOV_OK);
    qov_session_close(session);
    return 0;
}
