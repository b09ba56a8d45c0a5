// Bytes as a program of file-stream operations (opens in every mode, reads, writes, positions,
// lengths, flushes, closes) on a temporary file with small buffers, checked against a model of
// the file's bytes and the logical position: every answer code, every byte read, and the
// file's content after each close.
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/scratch.h"
#include "platform/kernel/file.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_filestream.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Builds the scratch folder once per process and maps drive T: to it. Later calls return the same
// path, so the stream's "T:\\f.bin" and host_content() name one host file.
const std::string& folder()
{
    static const std::string made = [] {
        std::string pattern = fuzz_scratch_folder("fuzz_pluginfilestream");
        plat::set_drive_root('T', pattern);
        return pattern;
    }();
    return made;
}

// Reads the host file back whole, as raw bytes, so the checks compare what is really on disk with
// the model rather than with anything the stream still holds in its buffer.
std::string host_content()
{
    std::ifstream in(folder() + "/f.bin", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The expected file bytes and logical position. The position may lie past the end after
// SetPosition. A mode of -1 makes both reads() and writes() false, so every read and write must
// answer QOV_E_ACCESS.
struct Model {
    std::string bytes;
    int64_t position = 0;
    int32_t mode = -1; // -1: closed

    bool reads() const { return mode == kQovStreamRead || mode == kQovStreamReadWrite; }
    bool writes() const { return mode == kQovStreamWrite || mode == kQovStreamReadWrite; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in { data, size };
    const std::string& root = folder();
    // Each run starts from the same thirteen bytes, both on disk and in the model, so no earlier
    // input leaves a trace.
    std::ofstream(root + "/f.bin", std::ios::binary | std::ios::trunc) << "initial bytes";
    Model model;
    model.bytes = "initial bytes";
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    // The first byte picks a buffer size from 1 to 40. For example, byte 45 gives 45 % 40 + 1 = 6,
    // which is small enough that most reads and writes cross a buffer boundary.
    IQovFileStream* stream = plugin_file_stream_create(allocator, "T:\\f.bin", in.byte() % 40 + 1);
    check(stream != nullptr);
    while (in.more()) {
        uint32_t op = in.byte();
        // Taken before the operation runs, so each case judges the answer against the state it
        // found.
        bool open = model.mode >= 0;
        switch (op % 8) {
        case 0: { // open
            int32_t mode = int32_t(in.byte() % 4);
            QovResult result = stream->vtbl->Open(stream, mode);
            // A second open answers QOV_E_STREAM_OPEN and leaves the mode and position as they
            // were.
            check(result == (open ? QOV_E_STREAM_OPEN : QOV_OK));
            if (!open) {
                model.mode = mode;
                model.position = 0;
            }
            break;
        }
        case 1: { // close, then the file holds the model's bytes
            check(stream->vtbl->Close(stream) == (open ? QOV_OK : QOV_E_STREAM_NOT_OPEN));
            model.mode = -1;
            // Whether or not the stream was open, the disk must now hold exactly the model's
            // bytes.
            check(host_content() == model.bytes);
            break;
        }
        case 2: { // read
            int32_t count = int32_t(in.byte() % 64);
            std::string got(size_t(count), '\0');
            QovResult result = stream->vtbl->Read(stream, got.data(), count);
            if (!model.reads()) {
                check(result == QOV_E_ACCESS);
                break;
            }
            int64_t end = int64_t(model.bytes.size());
            if (count == 0) {
                check(result == QOV_OK);
            } else if (model.position + count <= end) {
                check(result == QOV_OK);
                check(got == model.bytes.substr(size_t(model.position), size_t(count)));
                model.position += count;
            } else {
                // Past the end, the bytes up to the end still arrive and the position stops there.
                // For example, with 13 bytes, position 10 and count 5, three bytes are compared
                // and the position becomes 13.
                check(result == QOV_E_END_OF_FILE);
                if (model.position < end) {
                    size_t had = size_t(end - model.position);
                    check(got.compare(0, had, model.bytes, size_t(model.position), had) == 0);
                    model.position = end;
                }
            }
            break;
        }
        case 3: { // write
            int32_t count = int32_t(in.byte() % 96);
            std::string bytes;
            for (int32_t i = 0; i < count; i++)
                bytes += char(in.byte());
            QovResult result = stream->vtbl->Write(stream, bytes.data(), count);
            if (!model.writes()) {
                check(result == QOV_E_ACCESS);
                break;
            }
            check(result == QOV_OK);
            if (count == 0)
                break; // nothing written: the file does not grow to the position
            // A write beyond the end first fills the gap with zeros. For example, with 13 bytes,
            // position 20 and 4 bytes written, bytes 13 to 19 become zero and the length becomes
            // 24.
            if (model.bytes.size() < size_t(model.position))
                model.bytes.resize(size_t(model.position), '\0');
            model.bytes.replace(size_t(model.position), size_t(count), bytes);
            model.position += count;
            break;
        }
        case 4: { // set position: near the start (past the end too), before it, or past 2^31
            // With bit 7 set, the target runs from -8 to 247. Otherwise it is 2^31 plus a byte,
            // which is always above 0x7FFFFFFF and so always refused.
            int64_t to = (op & 0x80) ? int64_t(in.byte()) - 8 : (int64_t(1) << 31) + in.byte();
            QovResult result = stream->vtbl->SetPosition(stream, to);
            if (!open)
                check(result == QOV_E_STREAM_NOT_OPEN);
            else if (to < 0 || to > 0x7FFFFFFF)
                check(result == QOV_E_POSITION);
            else {
                check(result == QOV_OK);
                model.position = to;
            }
            break;
        }
        case 5: {
            int64_t at = -1;
            QovResult result = stream->vtbl->GetPosition(stream, &at);
            check(result == (open ? QOV_OK : QOV_E_STREAM_NOT_OPEN));
            check(!open || at == model.position);
            break;
        }
        case 6: {
            int64_t length = -1;
            QovResult result = stream->vtbl->GetLength(stream, &length);
            check(result == (open ? QOV_OK : QOV_E_STREAM_NOT_OPEN));
            check(!open || length == int64_t(model.bytes.size()));
            break;
        }
        case 7:
            // Flush answers OK even on a closed stream. On an open one, nothing stays buffered
            // afterwards.
            check(stream->vtbl->Flush(stream) == QOV_OK);
            if (open) // nothing waits any more
                check(host_content() == model.bytes);
            break;
        }
    }
    // Releasing the only reference must also write out anything pending, because the disk is
    // checked against the model even when the program left the stream open.
    check(stream->vtbl->Release(stream) == 0);
    check(host_content() == model.bytes);
    allocator->vtbl->Release(allocator);
    return 0;
}
