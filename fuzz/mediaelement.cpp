// Bytes as a stored media object record, every element kind reached through its field: what
// reads is sized, written back and read again to the same bytes, then its element is sized,
// streamed, described and asked its format, every text within its buffer.
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/media_object.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kGuard = 16;

// A text operation into size bytes followed by guard bytes: terminated, guard untouched.
template <typename F> void bounded(size_t size, F&& call)
{
    std::string buffer(size + kGuard, '\x7F');
    call(buffer.data(), size);
    if (size > 0)
        check(std::memchr(buffer.data(), 0, size) != nullptr);
    check(buffer.compare(size, kGuard, std::string(kGuard, '\x7F')) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        QovSession* session = fuzz_plugin_session();
        qov_runtime_set(session, session->registry);
        return true;
    }();
    (void)ready;
    std::vector<uint8_t> bytes(data, data + size);
    MediaObject object;
    (void)object.stored_size(bytes.data(), bytes.size());
    if (object.read(bytes.data(), bytes.size()) != 0)
        return 0;
    uint64_t counted = object.write_size(0);
    check(counted >= kMediaObjectHeaderSize && counted < (uint64_t(1) << 32));
    std::vector<uint8_t> out(static_cast<size_t>(counted));
    check(object.write(out.data(), out.size(), 0) == 0);
    // An odd record is written with a pad byte its stored size does not count.
    uint64_t stored = object.stored_size(out.data(), out.size());
    check(stored == counted || (stored + 1 == counted && (stored & 1)));
    MediaObject again;
    check(again.read(out.data(), out.size()) == 0);
    std::vector<uint8_t> twice(size_t(again.write_size(0)));
    check(twice.size() == out.size());
    check(again.write(twice.data(), twice.size(), 0) == 0);
    check(twice == out);

    int32_t length = -1;
    (void)object.media_size(&length);
    MediaElement* element = object.element();
    if (!element)
        return 0;
    IQovStream* stream = nullptr;
    if (element->open_stream(&stream) == 0) {
        check(stream != nullptr);
        stream->vtbl->Release(stream);
    }
    for (size_t room : { size_t(0), size_t(1), size_t(7), size_t(300) }) {
        bounded(room, [&](char* buffer, size_t n) { element->describe(buffer, n); });
        bounded(room, [&](char* buffer, size_t n) { element->format(buffer, n); });
    }
    return 0;
}
