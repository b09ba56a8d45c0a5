// Media elements: where the bytes of one piece of media live (a file named by an icon property,
// a record of the icon's file, the icon's chunk records, a chunk list handed over at run time,
// or the bytes themselves inside the stored record), and the stream over them. A media object
// owns at most one. Decoding is the importers' work, reached through the plug-in kernel.
//
// Stored part of an element (little-endian, packed), after its path reference (varpath.h):
//   kind 1: nothing more; kind 2: char[256] format, u32 record number (low 16 bits used);
//   kind 3: char[256] format; kind 4: nothing at all, not even the path reference;
//   kind 6: u32 0, char[256] format, u32 length, length bytes of media.
#pragma once
#include "runtime/files/fspec.h"
#include "runtime/nodes/node_chunks.h"
#include "runtime/pieces/varpath.h"
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/store/rec_store.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum MediaKind : int16_t {
    kMediaNone = 0,
    kMediaPath = 1,
    kMediaRecord = 2,
    kMediaChunks = 3,
    kMediaHandle = 4,
    kMediaBlob = 6,
};

enum : int {
    kErrMediaMissing = 2, // no file or path; a run-time element cannot be read back
    kErrMediaNotFound = 8006,
    kErrMediaNoViewer = 8011,
};

constexpr int16_t kRecTypeMedia = 62;
constexpr size_t kMediaFormatSize = 256;
constexpr size_t kMediaRecordAddition = 260;
constexpr size_t kMediaChunksAddition = 256;
constexpr size_t kMediaBlobAddition = 264;

// The operations in the order plug-in code and stored media objects know them by.
class MediaElement {
public:
    MediaElement();
    virtual ~MediaElement();
    MediaElement(const MediaElement&) = delete;
    MediaElement& operator=(const MediaElement&) = delete;

    // The bytes of the stored part at the start of data (64 bits: a stored length may be
    // anything); more than length when the bytes cannot hold it.
    virtual uint64_t stored_size(const uint8_t* data, size_t length) const;
    // 0, 5000 for parts that do not add up with size, 2 for a run-time element, 8.
    virtual int read(const uint8_t* data, size_t size) = 0;
    virtual uint64_t write_size(int flags);
    // Writes write_size(flags) bytes into out (size bytes): 0, 8004 for no room, 8006 when the
    // media changed its length since it was counted.
    virtual int write(uint8_t* out, size_t size, int flags);
    // Binds the element to the icon's property (the icon after its library link): 0 or 8.
    virtual int bind(IconId icon, uint16_t property);
    virtual int set_handle(ChunkList chunks);
    virtual int rebind(IconId icon, uint16_t property);
    virtual void reset();
    virtual int16_t kind() const = 0;
    // A stream over the media bytes with one reference for the caller: 0 or the runtime error.
    virtual int open_stream(IQovStream** out) = 0;
    // The plug-in asset of the media and its type name (cut to size), one reference for the
    // caller: 0 or the runtime error. The stream read by the importer of the element's format;
    // without a viewer service the missing interface's code.
    virtual int open_asset(IQovAsset** out, char* type, size_t size);
    IconId icon() const { return icon_; }
    virtual int format(char* buffer, size_t size);
    uint16_t property() const { return path_ ? path_->property : 0; }
    virtual void describe(char* buffer, size_t size) = 0;
    virtual int is_url();
    virtual int stop_download();
    // A new FileSpec of the path reference's value; null without one.
    FileSpec* file_spec();
    // Compiles the fspec's path into the icon property: 0 or 8006.
    int set_path_text(const FileSpec* fspec);
    virtual int preload(int flag);
    virtual int unload();
    virtual int request();
    virtual int set_preroll(int32_t amount);
    // The media's byte length: 0 or the runtime error.
    virtual int media_size(int32_t* out);
    virtual int set_format(const char* name);

    // The element's own number, which texts name it by.
    uint32_t id() const { return id_; }
    const VarPath* path() const { return path_.get(); }

protected:
    // The importer reads the stream into a media holder under the format name, then the viewer
    // makes the asset of it: 0 or the runtime error.
    static int asset_from_stream(
        IQovStream* stream, const char* format, IQovAsset** out, char* type, size_t size);
    // The path reference's stored size at data, checked against size: 0 with it, or 5000.
    int read_path(const uint8_t* data, size_t size, uint64_t* path_size);
    uint64_t path_write_size(int flags) const;
    int write_path(uint8_t* out, size_t size, int flags) const;

    IconId icon_ = 0;
    std::unique_ptr<VarPath> path_;

private:
    uint32_t id_;
};

// The path element (kind 1): its value names a file or an address.
class PathMediaElement : public MediaElement {
public:
    ~PathMediaElement() override;
    int read(const uint8_t* data, size_t size) override;
    int16_t kind() const override { return kMediaPath; }
    int open_stream(IQovStream** out) override;
    int open_asset(IQovAsset** out, char* type, size_t size) override;
    int format(char* buffer, size_t size) override;
    void describe(char* buffer, size_t size) override;
    int is_url() override;

    int preload(int flag) override;

private:
    int file_format(char* buffer, size_t size);
    FileSpec* located_file();
    int located_native(char* native, size_t size);
    std::string path_text();
    const struct DownloadEntry* cached();
    int address_stream(IQovStream** out);
    int fetch_whole(const std::string& address, const struct DownloadEntry** out);
    void settle_download();

    IQovNetStream* net_ = nullptr; // the web address's download the last stream reads
    std::string downloading_; // its address
};

// Kinds 2, 3, 4 and 6: the format name is kept with the element.
class FormattedMediaElement : public MediaElement {
public:
    ~FormattedMediaElement() override;
    int bind(IconId icon, uint16_t property) override;
    void reset() override;
    int format(char* buffer, size_t size) override;
    int set_format(const char* name) override;
    const char* format_name() const { return format_; }

protected:
    // Copies a stored 256-byte name, terminated within it.
    void take_stored_format(const uint8_t* name);
    // Returns the element's stream again with one more reference.
    int hand_out(IQovStream** out);

    char format_[kMediaFormatSize] = {};
    IQovStream* stream_ = nullptr;
    IQovUnknown* object_ = nullptr; // the stream's other interface
};

class RecordMediaElement : public FormattedMediaElement {
public:
    uint64_t stored_size(const uint8_t* data, size_t length) const override;
    int read(const uint8_t* data, size_t size) override;
    uint64_t write_size(int flags) override;
    int write(uint8_t* out, size_t size, int flags) override;
    int16_t kind() const override { return kMediaRecord; }
    int open_stream(IQovStream** out) override;
    void describe(char* buffer, size_t size) override;
    int preload(int flag) override;
    int unload() override;
    int request() override;
    int media_size(int32_t* out) override;
    const RecordRef& record() const { return record_; }

private:
    RecordRef record_;
};

// Kinds 3 and 4: a chunk stream over a chunk list.
class ChunkListMediaElement : public FormattedMediaElement {
public:
    int set_preroll(int32_t amount) override;

protected:
    int open_chunk_stream(ChunkList chunks, IQovStream** out);
};

class ChunkMediaElement : public ChunkListMediaElement {
public:
    ~ChunkMediaElement() override;
    uint64_t stored_size(const uint8_t* data, size_t length) const override;
    int read(const uint8_t* data, size_t size) override;
    uint64_t write_size(int flags) override;
    int write(uint8_t* out, size_t size, int flags) override;
    void reset() override;
    int16_t kind() const override { return kMediaChunks; }
    int open_stream(IQovStream** out) override;
    void describe(char* buffer, size_t size) override;

private:
    ChunkList chunks_ {};
};

class HandleMediaElement : public ChunkListMediaElement {
public:
    uint64_t stored_size(const uint8_t* data, size_t length) const override;
    int read(const uint8_t* data, size_t size) override;
    uint64_t write_size(int flags) override;
    int write(uint8_t* out, size_t size, int flags) override;
    int set_handle(ChunkList chunks) override;
    int rebind(IconId icon, uint16_t property) override;
    int16_t kind() const override { return kMediaHandle; }
    int open_stream(IQovStream** out) override;
    void describe(char* buffer, size_t size) override;

private:
    ChunkList chunks_ {}; // the creator's
};

class BlobMediaElement : public FormattedMediaElement {
public:
    uint64_t stored_size(const uint8_t* data, size_t length) const override;
    int read(const uint8_t* data, size_t size) override;
    uint64_t write_size(int flags) override;
    int write(uint8_t* out, size_t size, int flags) override;
    int16_t kind() const override { return kMediaBlob; }
    int open_stream(IQovStream** out) override;
    void describe(char* buffer, size_t size) override;
};

// A new element of a stored kind; null for kind 0 (no media) and for kinds that do not exist.
MediaElement* media_element_new(int kind);
// The error a stored kind gives: 0 for 0 to 4 and 6, 5000 for the others.
int media_kind_error(int kind);

// out = factor x the rate of a code (1 5563.636..., 2 7418.18..., 3 and 5 11025, 4 and 6
// 22050): 1; any other code takes the explicit rate: 0.
int media_sample_rate_scale(double* out, int code, double rate, double factor);
// The format an importer registers for the path's extension: 0, 8004, 8011 without a viewer
// service, 8006 when no importer claims it. An importer's "FileExts" that contains the
// extension anywhere claims it.
[[nodiscard]] int media_format_for_extension(const char* path, char* out, size_t size);
// The first of the (FileExts, Format) pairs whose extension list holds ext as a substring
// (both lower-cased): its format, or null.
struct MediaImporterExts {
    const char* extensions;
    const char* format;
};
const char* media_format_for_extension_in(
    const MediaImporterExts* importers, size_t count, const char* extension);
// 0 when the lower-case filter holds "*.EXT|" or "*.EXT;" for the path's extension, else 1.
int media_importer_accepts(const char* path, const char* filter);
