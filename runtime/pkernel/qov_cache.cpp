// The registration cache file: a signature, the symbol table by number, then the tree's
// dictionaries level by level (folder, file, library, registration), each level closed by an
// end marker. Little-endian throughout.
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/log.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_filestream.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_objlist.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/pkernel/qov_symbols.h"
#include "runtime/pkernel/qov_trace.h"

#include <cstring>
#include <string>
#include <vector>

using namespace qov_key;

namespace {

// The first 16 bytes of every cache file; read_file compares them byte for byte and refuses any
// other file with QOV_E_READ_WRITE before reading anything else.
constexpr char kSignature[16]
    = { 'Q', 'o', 'v', 'C', 'a', 'c', 'h', 'e', 'W', 'i', 'n', '3', '2', '_', '3', '2' };
// Read where a dictionary's entry count would stand, so it closes a level of the tree and also
// stands for an absent nested dictionary.
constexpr uint32_t kEndMarker = 0xFFFFFFFF;
// 4-byte number plus 2-byte length plus one text byte; read_symbols multiplies the declared count
// by this, so a count of 1000 in a file shorter than 7000 bytes is refused before the key vector
// is sized.
constexpr uint32_t kSymbolRecordMin = 7; // number, length and at least the NUL
constexpr uint32_t kDictWordBytes = 4; // a nested dictionary's value word in the file

// read_level steps to the next level by adding one, so the enumerators must stay in nesting order.
enum class Level { folder, file, library, entry };

// ---- writing

struct Writer {
    IQovFileStream* stream;
    // The first failing result sticks: later writes are skipped, and write_file reports this one
    // ahead of the Close result.
    QovResult failed = QOV_OK;

    void bytes(const void* data, uint32_t count)
    {
        if (failed == QOV_OK && count > 0)
            failed = stream->vtbl->Write(stream, data, int32_t(count));
    }
    void u32(uint32_t value)
    {
        // Lowest byte first, matching Reader::u32.
        uint8_t b[4]
            = { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
        bytes(b, 4);
    }
    void u16(uint16_t value)
    {
        uint8_t b[2] = { uint8_t(value), uint8_t(value >> 8) };
        bytes(b, 2);
    }
};

void write_symbols(Writer& out, QovSymbolTable* symbols)
{
    // Numbers the symbols and answers the highest number, written as the record count; each record
    // carries its own number, so records go in bucket order and the reader places them by number.
    uint32_t highest = qov_symbols_number_all(symbols, false);
    out.u32(highest);
    for (QovSymbol* bucket : symbols->buckets) {
        for (QovSymbol* symbol = bucket; symbol; symbol = symbol->next) {
            out.u32(uint32_t(symbol->value));
            out.u16(symbol->length);
            // read_symbols requires the last of these bytes to be the only NUL, so the stored
            // length counts the terminator.
            out.bytes(reinterpret_cast<const char*>(symbol + 1), symbol->length);
        }
    }
}

uint16_t file_size(const PluginDictEntry& entry)
{
    // A nested dictionary is written with size 4 whatever its stored size, the only size size_fits
    // accepts for that type.
    return entry.type == QOV_TYPE_DICT ? uint16_t(kDictWordBytes) : entry.size;
}

void write_dict(Writer& out, IQovDict* iface, uint32_t depth)
{
    PluginDict* dict = plugin_dict_of(iface);
    if (!dict) { // a nested dictionary left empty reads back as null
        out.u32(kEndMarker);
        return;
    }
    // Only cacheable entries are counted and written; the capacity goes out unchanged, and the
    // reader refuses a count above it.
    uint32_t count = 0;
    for (int32_t i = 0; i < dict->count; i++)
        count += plugin_dict_entry_cacheable(dict->entries[i]) ? 1 : 0;
    out.u32(count);
    out.u32(uint32_t(dict->capacity));
    for (int32_t i = 0; i < dict->count; i++) {
        const PluginDictEntry& entry = dict->entries[i];
        if (!plugin_dict_entry_cacheable(entry))
            continue;
        intptr_t number = qov_symbol_of(entry.key)->value;
        // A key without a positive number has no symbol record to point at; the write is marked
        // failed and Writer skips everything after it.
        if (number <= 0 && out.failed == QOV_OK)
            out.failed = QOV_E_WRONG_STATE;
        out.u32(uint32_t(number));
        uint8_t word[4] = {};
        // Values of 4 bytes or less travel in the header's word; longer values and nested
        // dictionaries leave it zero and follow all headers in the second loop.
        if (entry.type != QOV_TYPE_DICT && entry.size <= 4)
            std::memcpy(word, entry.value.bytes, entry.size);
        out.bytes(word, 4);
        out.u16(file_size(entry));
        // The second byte is always 1; read_dict reads it but keeps only the type.
        uint8_t type_and_uses[2] = { entry.type, 1 };
        out.bytes(type_and_uses, 2);
    }
    // Values go out in header order, so read_dict takes them in one pass over its headers; a
    // nested dictionary writes its whole record here, recursively.
    for (int32_t i = 0; i < dict->count; i++) {
        const PluginDictEntry& entry = dict->entries[i];
        if (!plugin_dict_entry_cacheable(entry))
            continue;
        if (entry.type == QOV_TYPE_DICT && depth >= kQovCacheMaxDepth)
            out.u32(kEndMarker); // deeper than a reader takes: read back empty
        else if (entry.type == QOV_TYPE_DICT)
            write_dict(out, static_cast<IQovDict*>(entry.value.pointer), depth + 1);
        else if (plugin_dict_entry_in_block(entry))
            out.bytes(entry.value.pointer, entry.size);
    }
}

// The tree below the folder list; answers the number of files written.
uint32_t write_tree(Writer& out, QovRegistryObject* self)
{
    uint32_t files = 0;
    qov_list_for_all(self->folders, [&](IQovDict* folder) {
        if (qov_dict_text(folder, kDirSpec).empty())
            return; // the host's own library
        // Each record is followed by its children, and an end marker closes each child list: a
        // folder, then its files, each file's libraries, each library's entries, the nesting
        // read_level expects.
        write_dict(out, folder, 0);
        qov_list_for_all(qov_dict_list(folder, kFileList, false), [&](IQovDict* file) {
            files++;
            write_dict(out, file, 0);
            qov_list_for_all(qov_dict_list(file, kLibraryList, false), [&](IQovDict* library) {
                write_dict(out, library, 0);
                qov_list_for_all(qov_dict_list(library, kEntryList, false),
                    [&](IQovDict* entry) { write_dict(out, entry, 0); });
                out.u32(kEndMarker);
            });
            out.u32(kEndMarker);
        });
        out.u32(kEndMarker);
    });
    // Closes the folder level itself.
    out.u32(kEndMarker);
    return files;
}

void store_class_tables(QovRegistryObject* self)
{
    // Each loaded library writes its class table into its own dictionary before the tree is
    // written; StoreClassInfo's result is ignored, and a library dictionary without an object
    // keeps what it holds.
    qov_list_for_all(self->folders, [&](IQovDict* folder) {
        qov_list_for_all(qov_dict_list(folder, kFileList, false), [&](IQovDict* file) {
            qov_list_for_all(qov_dict_list(file, kLibraryList, false), [&](IQovDict* library) {
                auto* object
                    = reinterpret_cast<IQovLibrary*>(qov_dict_object(library, kLibraryRef));
                if (object)
                    (void)object->vtbl->StoreClassInfo(object, library);
            });
        });
    });
}

QovResult write_file(QovRegistryObject* self, const std::string& temp, uint32_t* files)
{
    // Creating the file with CREATE_ALWAYS and closing it at once creates or empties the temporary
    // path before the stream opens it.
    plat::FileHandle created
        = plat::create_file(temp, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS, 0);
    if (!created)
        return QovResult(plat::get_last_error());
    plat::close_handle(created);
    IQovFileStream* stream
        = plugin_file_stream_create(self->allocator, temp.c_str(), kQovCacheStreamBuffer);
    if (!stream)
        return QOV_E_OUT_OF_MEMORY;
    QovResult result = stream->vtbl->Open(stream, kQovStreamWrite);
    if (result == QOV_OK) {
        Writer out { stream };
        out.bytes(kSignature, sizeof kSignature);
        write_symbols(out, self->symbols);
        *files = write_tree(out, self);
        QovResult closed = stream->vtbl->Close(stream);
        // A write failure takes precedence; only when every write succeeded does the Close result
        // decide.
        result = out.failed != QOV_OK ? out.failed : closed;
    }
    stream->vtbl->Release(stream);
    return result;
}

// ---- reading

struct Reader {
    IQovFileStream* stream;
    QovRegistryObject* self;
    // Filled by read_symbols so that a header's key number n maps to keys[n - 1]; after a
    // successful read every slot holds an interned key.
    std::vector<const char*> keys; // by number - 1
    // The whole file's length: it bounds the symbol count and must equal the position after the
    // tree.
    int64_t length = 0;
    uint32_t files = 0;

    QovResult bytes(void* data, uint32_t count)
    {
        // A zero count reads nothing; callers check the result before using the bytes.
        return count ? stream->vtbl->Read(stream, data, int32_t(count)) : QOV_OK;
    }
    QovResult u32(uint32_t* value)
    {
        uint8_t b[4];
        // The value is assembled even when the read failed, so callers must test the result first.
        QovResult result = bytes(b, 4);
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return result;
    }
    QovResult u16(uint16_t* value)
    {
        uint8_t b[2];
        QovResult result = bytes(b, 2);
        *value = uint16_t(b[0] | b[1] << 8);
        return result;
    }
};

QovResult read_symbols(Reader& in)
{
    uint32_t highest = 0;
    if (QovResult failed = in.u32(&highest))
        return failed;
    // A 64-bit product, so a count near 2^32 cannot wrap below the file length.
    if (uint64_t(highest) * kSymbolRecordMin > uint64_t(in.length))
        return QOV_E_END_OF_FILE; // more records than the file can hold
    // Null slots mark numbers not yet seen, which is how a repeated number is caught below.
    in.keys.assign(highest, nullptr);
    (void)qov_symbols_number_all(in.self->symbols, true);
    for (uint32_t i = 0; i < highest; i++) {
        uint32_t number = 0;
        uint16_t length = 0;
        if (QovResult failed = in.u32(&number))
            return failed;
        if (QovResult failed = in.u16(&length))
            return failed;
        // Numbers must be unique within 1..highest; as exactly highest records are read, each slot
        // is filled once. A length of 0 or one beyond the stack buffer is refused before any text
        // is read.
        if (number < 1 || number > highest || in.keys[number - 1] || length < 1
            || length > kQovMaxKeyLength)
            return QOV_E_INVALID_ARGUMENT;
        char text[kQovMaxKeyLength];
        if (QovResult failed = in.bytes(text, length))
            return failed;
        // Only the last byte may be NUL: with length 4, three letters and a NUL give strnlen 3 and
        // pass, while an earlier NUL or none at all fails.
        if (strnlen(text, length) != size_t(length - 1u))
            return QOV_E_INVALID_ARGUMENT;
        const char* key = qov_symbols_intern(in.self->symbols, text);
        if (!key)
            return QOV_E_OUT_OF_MEMORY;
        // The file's number goes on the interned symbol as well as into keys.
        qov_symbol_of(key)->value = intptr_t(number);
        in.keys[number - 1] = key;
    }
    // Numbered again as this file numbers them, an unchanged tree read from a cache that was
    // itself written after a read gives the file's bytes again, and the close leaves it alone.
    qov_symbols_order_by_number(in.self->symbols);
    return QOV_OK;
}

// One entry header as read, with its key already resolved through keys; values longer than 4 bytes
// are not held here but read after all headers.
struct Header {
    const char* key;
    uint8_t word[4];
    uint16_t size;
    uint8_t type;
};

// The size a value of the type must have in the file; 0 for the types sized by their value.
bool size_fits(const Header& h)
{
    // Block and text need at least one byte, an object entry is always refused, and any other type
    // must lie in the known range and carry exactly that type's size.
    switch (h.type) {
    case QOV_TYPE_DICT: return h.size == kDictWordBytes;
    case QOV_TYPE_BLOCK:
    case QOV_TYPE_TEXT: return h.size >= 1;
    case QOV_TYPE_OBJECT: return false; // never written: a pointer of another run
    default:
        return h.type >= kQovTypeFirst && h.type <= kQovTypeLast
            && h.size == plugin_dict_type_size(h.type);
    }
}

bool class_table_fits(const std::vector<uint8_t>& value)
{
    // A class table must be whole QovClassInfo records ending in one with a null class id, the
    // terminator qov_classdict_add_table stops at, so a walk of the table ends inside the bytes
    // read.
    if (value.empty() || value.size() % sizeof(QovClassInfo) != 0)
        return false;
    QovClassInfo last;
    std::memcpy(&last, value.data() + value.size() - sizeof last, sizeof last);
    return qov_guid_is_null(&last.class_id);
}

// One dictionary record into out (null for an end marker, which only a nested value or the
// end of a level may be).
QovResult read_dict(Reader& in, uint32_t depth, IQovDict** out)
{
    *out = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    if (QovResult failed = in.u32(&count))
        return failed;
    if (count == kEndMarker)
        return QOV_OK;
    if (QovResult failed = in.u32(&capacity))
        return failed;
    // Bounds the capacity before plugin_dict_create is asked for it; more entries than capacity is
    // refused.
    if (capacity > uint32_t(kQovDictMaxCapacity) || count > capacity)
        return QOV_E_INVALID_ARGUMENT;
    // All headers are read and checked before a dictionary is created, so a bad header costs no
    // allocation.
    std::vector<Header> headers(count);
    for (Header& h : headers) {
        uint32_t number = 0;
        uint8_t type_and_uses[2];
        if (QovResult failed = in.u32(&number))
            return failed;
        if (QovResult failed = in.bytes(h.word, 4))
            return failed;
        if (QovResult failed = in.u16(&h.size))
            return failed;
        if (QovResult failed = in.bytes(type_and_uses, 2))
            return failed;
        h.type = type_and_uses[0];
        // A key number outside the symbol records cannot be resolved.
        if (number < 1 || number > in.keys.size())
            return QOV_E_WRONG_STATE;
        h.key = in.keys[number - 1];
        if (!size_fits(h))
            return QOV_E_INVALID_ARGUMENT;
    }
    IQovDict* dict = nullptr;
    if (QovResult failed
        = plugin_dict_create(in.self->allocator, in.self->symbols, int32_t(capacity), &dict))
        return failed;
    QovResult result = QOV_OK;
    for (const Header& h : headers) {
        if (h.type == QOV_TYPE_DICT) {
            // A nested dictionary header at the depth limit fails the whole read instead of
            // recursing further, which bounds the recursion for any file.
            if (depth >= kQovCacheMaxDepth) {
                result = QOV_E_INVALID_ARGUMENT;
                break;
            }
            IQovDict* nested = nullptr;
            // The nested record's bytes stand here because write_dict writes values in header
            // order.
            if ((result = read_dict(in, depth + 1, &nested)) != QOV_OK)
                break;
            result = dict->vtbl->Put(dict, QOV_TYPE_DICT, &nested, sizeof nested, h.key);
            // read_dict's reference is dropped whether or not Put succeeded; an end marker leaves
            // nested null, which is put as a null dictionary.
            if (nested)
                nested->vtbl->Release(nested);
        } else if (h.size > 4) {
            std::vector<uint8_t> value(h.size);
            if ((result = in.bytes(value.data(), h.size)) != QOV_OK)
                break;
            // Text read from the file must end in its NUL.
            bool fits = h.type != QOV_TYPE_TEXT || value.back() == 0;
            if (std::strcmp(h.key, kClassInfo) == 0)
                fits = fits && h.type == QOV_TYPE_BLOCK && class_table_fits(value);
            if (!fits) {
                result = QOV_E_INVALID_ARGUMENT;
                break;
            }
            result = dict->vtbl->Put(dict, h.type, value.data(), h.size, h.key);
        } else {
            // size_fits guarantees a text size of at least 1, so the index is inside the word.
            bool fits = h.type != QOV_TYPE_TEXT || h.word[h.size - 1] == 0;
            if (std::strcmp(h.key, kClassInfo) == 0)
                fits = false; // no room for a class entry
            if (!fits) {
                result = QOV_E_INVALID_ARGUMENT;
                break;
            }
            result = dict->vtbl->Put(dict, h.type, h.word, h.size, h.key);
        }
        if (result != QOV_OK)
            break;
    }
    // On any failure the partly filled dictionary goes, and out stays null.
    if (result != QOV_OK) {
        dict->vtbl->Release(dict);
        return result;
    }
    *out = dict;
    return QOV_OK;
}

// A folder needs its folder path and a file its name, together a path the system takes.
bool record_fits(Level level, IQovDict* dict, IQovDict* folder)
{
    // For example a folder path of kQovMaxPathBytes - 1 bytes is refused: the path plus one byte
    // must stay strictly below the limit.
    if (level == Level::folder) {
        std::string dir = qov_dict_text(dict, kDirSpec);
        return !dir.empty() && dir.size() + 1 < kQovMaxPathBytes;
    }
    if (level == Level::file) {
        std::string name = qov_dict_text(dict, kFileName);
        // No backslash keeps the name a single component; folder path, one separator byte and name
        // must fit in kQovMaxPathBytes.
        return !name.empty() && name.find('\\') == std::string::npos
            && qov_dict_text(folder, kDirSpec).size() + name.size() + 1 <= kQovMaxPathBytes;
    }
    return true;
}

const char* list_key(Level level)
{
    switch (level) {
    case Level::folder: return kFileList;
    case Level::file: return kLibraryList;
    default: return kEntryList;
    }
}

// The records of one level up to its end marker, each pushed on list and followed by its own
// level; the list is then turned back to the file's order.
QovResult read_level(Reader& in, Level level, IQovObjList* list, IQovDict* parent)
{
    if (!list)
        return QOV_E_OUT_OF_MEMORY;
    for (;;) {
        IQovDict* dict = nullptr;
        if (QovResult failed = read_dict(in, 0, &dict))
            return failed;
        if (!dict)
            break;
        // Only records that pass record_fits go into the list; a refused one fails the whole read.
        QovResult result = record_fits(level, dict, parent) ? list->vtbl->Push(list, dict)
                                                            : QOV_E_INVALID_ARGUMENT;
        dict->vtbl->Release(dict);
        if (result != QOV_OK)
            return result;
        if (level == Level::file)
            in.files++;
        // Folders, files and libraries each read the level below into their own child list,
        // created on demand; entries have none.
        if (level != Level::entry) {
            Level below = Level(int(level) + 1);
            if (QovResult failed
                = read_level(in, below, qov_dict_list(dict, list_key(level), true), dict))
                return failed;
        }
    }
    // Push puts each record in front, so one Reverse restores the file's order.
    return list->vtbl->Reverse(list);
}

QovResult read_file(Reader& in)
{
    char signature[sizeof kSignature];
    if (QovResult failed = in.bytes(signature, sizeof signature))
        return failed;
    if (std::memcmp(signature, kSignature, sizeof signature) != 0)
        return QOV_E_READ_WRITE;
    if (QovResult failed = read_symbols(in))
        return failed;
    if (QovResult failed = read_level(in, Level::folder, in.self->folders, nullptr))
        return failed;
    int64_t at = 0;
    if (QovResult failed = in.stream->vtbl->GetPosition(in.stream, &at))
        return failed;
    // The tree must end exactly at the end of the file.
    return at == in.length ? QOV_OK : QOV_E_INVALID_ARGUMENT; // bytes after the tree
}

// Whether two files hold the same bytes; any failure to read either answers no.
bool same_contents(const std::string& a, const std::string& b)
{
    plat::FileHandle first
        = plat::create_file(a, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    plat::FileHandle second
        = plat::create_file(b, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    // Different sizes, or a file that cannot be opened or sized, answer no without reading.
    bool same = first && second && plat::get_file_size(first) >= 0
        && plat::get_file_size(first) == plat::get_file_size(second);
    std::vector<char> x(kQovCacheStreamBuffer), y(kQovCacheStreamBuffer);
    while (same) {
        uint32_t got_x = 0, got_y = 0;
        same = plat::read_file(first, x.data(), uint32_t(x.size()), &got_x)
            && plat::read_file(second, y.data(), uint32_t(y.size()), &got_y) && got_x == got_y
            && std::memcmp(x.data(), y.data(), got_x) == 0;
        // A zero-byte read of the first file ends the loop; with equal sizes both files reach
        // their ends together.
        if (got_x == 0)
            break;
    }
    if (first)
        (void)plat::close_handle(first);
    if (second)
        (void)plat::close_handle(second);
    return same;
}

std::string quoted(const char* path) { return plat::log_quote(path ? path : ""); }

} // namespace

QovResult qov_registry_read_cache(QovRegistryObject* self, const char* path)
{
    // Reset before reading and again on failure, so a partly read tree never stays in the
    // registry.
    qov_registry_reset(self);
    IQovFileStream* stream
        = path ? plugin_file_stream_create(self->allocator, path, kQovCacheStreamBuffer) : nullptr;
    // A null path or a failed stream creation is reported as QOV_E_OUT_OF_MEMORY.
    QovResult result = stream ? stream->vtbl->Open(stream, kQovStreamRead) : QOV_E_OUT_OF_MEMORY;
    Reader in { stream, self, {} };
    if (result == QOV_OK) {
        result = stream->vtbl->GetLength(stream, &in.length);
        if (result == QOV_OK)
            result = read_file(in);
        (void)stream->vtbl->Close(stream);
    }
    if (stream)
        stream->vtbl->Release(stream);
    if (result != QOV_OK) {
        qov_registry_reset(self);
        trace_line(
            kTracePlugins, "plugins cache refused " + quoted(path) + " " + qov_trace_code(result));
        return result;
    }
    trace_line(
        kTracePlugins, "plugins cache read " + quoted(path) + " files " + std::to_string(in.files));
    return QOV_OK;
}

QovResult qov_registry_write_cache(QovRegistryObject* self, const char* path)
{
    if (!path)
        return QOV_E_INVALID_ARGUMENT;
    // Class tables are stored first so the written library dictionaries carry them.
    store_class_tables(self);
    // The cache is written beside the target and only replaces it once complete.
    std::string temp = std::string(path) + ".new";
    uint32_t files = 0;
    QovResult result = write_file(self, temp, &files);
    if (result == QOV_OK && same_contents(temp, path)) {
        // Replacing a file with its own bytes would flush the disk at every close.
        (void)plat::delete_file(temp);
    } else if (result == QOV_OK && !plat::move_file(temp, path, plat::MOVEFILE_REPLACE_EXISTING)) {
        // The system's error code becomes the result, and the temporary file is deleted below.
        result = QovResult(plat::get_last_error());
    }
    if (result != QOV_OK) {
        (void)plat::delete_file(temp);
        trace_line(kTracePlugins,
            "plugins cache write failed " + quoted(path) + " " + qov_trace_code(result));
        return result;
    }
    trace_line(
        kTracePlugins, "plugins cache written " + quoted(path) + " files " + std::to_string(files));
    return QOV_OK;
}
