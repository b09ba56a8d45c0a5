// Bytes as a stored media element: the first byte picks the kind, the rest is its stored part.
// What reads is sized, written back byte for byte and read again, then sized, streamed,
// described and asked its format, every text within its buffer.
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/media_element.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGuard = 16;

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
    if (size < 1)
        return 0;
    int kind = data[0] % 8;
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::unique_ptr<MediaElement> element(media_element_new(kind));
    if (!element) {
        check(media_kind_error(kind) == (kind == 0 ? 0 : 5000));
        return 0;
    }
    check(element->bind(0, 1701) == 0);
    if (element->read(bytes.data(), bytes.size()) != 0)
        return 0;
    check(element->stored_size(bytes.data(), bytes.size()) == bytes.size());
    uint64_t counted = element->write_size(0);
    check(counted == bytes.size());
    std::vector<uint8_t> out(size_t(counted));
    check(element->write(out.data(), out.size(), 0) == 0);
    std::unique_ptr<MediaElement> again(media_element_new(kind));
    check(again->bind(0, 1701) == 0);
    check(again->read(out.data(), out.size()) == 0);
    std::vector<uint8_t> twice(out.size());
    check(again->write(twice.data(), twice.size(), 0) == 0);
    check(twice == out);

    int32_t length = -1;
    (void)element->media_size(&length);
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
