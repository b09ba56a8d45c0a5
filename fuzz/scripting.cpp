// Bytes as a scripting Plexa's message table through registration (code pages 1252 and 932),
// and as a saved-instances stream through restore, over a fixture scripting class registered
// beside the built-in library: nothing crashes, nothing is read outside the bytes, and every
// object made is released once (none lives after the objects are forgotten).
#include "runtime/plugins/scripting.h"

#include "fuzz/pkernel_fuzz.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/list_table.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/builtin.h"

#include <cstring>
#include <vector>

namespace {

const QovGuid kRegisterClass
    = { 0x5C1AF001, 0x0001, 0x0001, { 0x5C, 0x1A, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x01 } };
const QovGuid kFixtureClass
    = { 0x5C1AF002, 0x0001, 0x0001, { 0x5C, 0x1A, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x02 } };
const char kFixtureTable[] = "plexa Fix\nnew me\nforget me\nadd me, integer n\n*g any x\n";

int g_live = 0; // instances of the fixture class
IQovDict* g_entry = nullptr;

struct Facet {
    const void* vtbl;
    QovInstanceHeader* instance;
    uint32_t refs;
};

QovResult QOV_CALL facet_query(Facet* self, const QovGuid* iid, void** out)
{
    auto* owner = reinterpret_cast<IQovUnknown*>(self->instance);
    return owner->vtbl->QueryInterface(owner, iid, out);
}
uint32_t QOV_CALL facet_add_ref(Facet* self) { return ++self->refs; }
uint32_t QOV_CALL facet_release(Facet* self)
{
    uint32_t count = --self->refs;
    if (count == 0) {
        auto* owner = reinterpret_cast<IQovUnknown*>(self->instance);
        delete self;
        owner->vtbl->Release(owner);
    }
    return count;
}

QovResult QOV_CALL fixture_register(IQovRegister*, IQovRegistry* registry, IQovDict* library)
{
    return registry->vtbl->AddEntry(
        registry, library, &kFixtureClass, &QOV_IID_SCRIPTING, &g_entry);
}
QovResult QOV_CALL fixture_call(IQovScripting*, QovCallRecord* record)
{
    check(record->count >= 0 && (record->count == 0 || record->arguments));
    return QOV_OK;
}

const IQovRegisterVtbl kRegisterTable = {
    reinterpret_cast<QovResult(QOV_CALL*)(IQovRegister*, const QovGuid*, void**)>(facet_query),
    reinterpret_cast<uint32_t(QOV_CALL*)(IQovRegister*)>(facet_add_ref),
    reinterpret_cast<uint32_t(QOV_CALL*)(IQovRegister*)>(facet_release),
    fixture_register,
};
const IQovScriptingVtbl kScriptingTable = {
    reinterpret_cast<QovResult(QOV_CALL*)(IQovScripting*, const QovGuid*, void**)>(facet_query),
    reinterpret_cast<uint32_t(QOV_CALL*)(IQovScripting*)>(facet_add_ref),
    reinterpret_cast<uint32_t(QOV_CALL*)(IQovScripting*)>(facet_release),
    fixture_call,
};

QovResult QOV_CALL get_class_object(const QovGuid*, const QovGuid*, void** out)
{
    *out = nullptr;
    return QOV_E_CLASS_NOT_AVAILABLE;
}
QovResult QOV_CALL get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = nullptr;
    const void* table = nullptr;
    if (qov_guid_equal(class_id, &kRegisterClass) && qov_guid_equal(iid, &QOV_IID_REGISTER))
        table = &kRegisterTable;
    else if (qov_guid_equal(class_id, &kFixtureClass) && qov_guid_equal(iid, &QOV_IID_SCRIPTING))
        table = &kScriptingTable;
    if (!table)
        return QOV_E_NO_INTERFACE;
    instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
    *out = new Facet { table, instance, 1 };
    return QOV_OK;
}
QovResult QOV_CALL init_instance(QovInstanceHeader* instance)
{
    g_live += qov_guid_equal(instance->class_id, &kFixtureClass);
    return QOV_OK;
}
void QOV_CALL free_instance(QovInstanceHeader* instance)
{
    g_live -= qov_guid_equal(instance->class_id, &kFixtureClass);
}
QovResult QOV_CALL get_class_form(
    const QovGuid*, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    *size = int32_t(sizeof(QovInstanceHeader));
    *init = init_instance;
    *free_fn = free_instance;
    return QOV_OK;
}
QovResult QOV_CALL can_unload_now() { return g_live ? QOV_E_BUSY : QOV_OK; }
QovResult QOV_CALL get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    const QovGuid* rows[][2] = {
        { &kRegisterClass, &QOV_IID_CLASS_FACTORY },
        { &kRegisterClass, &QOV_IID_REGISTER },
        { &kFixtureClass, &QOV_IID_CLASS_FACTORY },
        { &kFixtureClass, &QOV_IID_SCRIPTING },
    };
    auto* table = static_cast<QovClassInfo*>(
        allocator->vtbl->Alloc(allocator, (std::size(rows) + 1) * sizeof(QovClassInfo)));
    *out = table;
    if (!table)
        return QOV_E_OUT_OF_MEMORY;
    std::memset(table, 0, (std::size(rows) + 1) * sizeof(QovClassInfo));
    for (size_t i = 0; i < std::size(rows); i++)
        table[i] = { *rows[i][0], 1, *rows[i][1], 1 };
    return QOV_OK;
}

void start()
{
    static const bool started = [] {
        check(symdict_create() == 0);
        check(list_tables_init() == 1);
        QovSession* session = open_builtin_session();
        IQovCallback* callback = &session->callback->iface;
        IQovRegistry* registry = callback->vtbl->GetRegistry(callback);
        IQovDict* file = nullptr;
        check(registry->vtbl->AddFile(registry, "F:\\fix.p32", 0, 0, 0, &file) == QOV_OK);
        QovEntryPoints fixture
            = { get_class_object, get_interface, get_class_form, can_unload_now, get_class_info };
        IQovLibrary* library = nullptr;
        check(qov_builtin_library_create(session, &fixture, &library) == QOV_OK);
        check(registry->vtbl->AddLibrary(registry, file, library, nullptr) == QOV_OK);
        library->vtbl->Release(library);
        check(qov_register_libraries(session, false, nullptr, nullptr) == QOV_OK);
        check(g_entry != nullptr);
        qov_runtime_set(session, registry);
        return true;
    }();
    (void)started;
}

void register_table(const char* text, size_t size)
{
    std::vector<char> with_nul(text, text + size);
    with_nul.push_back(0);
    check(g_entry->vtbl->Put(g_entry, QOV_TYPE_TEXT, with_nul.data(), uint32_t(with_nul.size()),
              QOV_KEY_MESSAGE_TABLE)
        == QOV_OK);
    splx_term();
    (void)splx_register_class("fix.p32", g_entry, &kFixtureClass, &QOV_IID_SCRIPTING);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    switch (data[0] % 3) {
    case 0:
    case 1: {
        check(plat::set_active_code_page(data[0] % 3 == 0 ? 1252 : 932)
            || !plat::is_code_page_supported(932));
        std::vector<char> bytes(rest, rest + left); // exactly the bytes, no NUL after them
        PlexaTable table;
        (void)splx_parse_table(bytes.data(), bytes.size(), table);
        register_table(bytes.data(), bytes.size());
        splx_term();
        plat::codepage_reset();
        break;
    }
    default: {
        register_table(kFixtureTable, sizeof kFixtureTable - 1);
        std::vector<uint8_t> bytes(rest, rest + left);
        (void)splx_restore_instances(bytes.data(), bytes.size());
        std::vector<uint8_t> saved;
        (void)splx_save_instances(saved);
        splx_forget_all(false);
        break;
    }
    }
    check(g_live == 0);
    splx_term();
    return 0;
}
