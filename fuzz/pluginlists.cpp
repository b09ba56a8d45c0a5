// Bytes as a plug-in's calls through the three list interfaces. Each call names a list (one of
// four live lists, or a type and payload from the bytes), an index and an element (a number, a
// text, a live list, the list itself included, or a raw type and payload). Nothing crashes, a
// live list's value is given back as it was, a failed call hands nothing out, and once its
// elements are gone every list ends with the one reference it started with.
#include "fuzz/plugin_fuzz.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/values.h"

#include <cstring>

namespace {

struct Host {
    IQovValues* values = nullptr;
    IQovListsOld* old = nullptr;
    IQovList* lists = nullptr;
    IQovPropList* props = nullptr;
};

const Host& host()
{
    static const Host made = [] {
        check(symdict_create() == 0);
        check(list_tables_init() == 1);
        return Host { fuzz_host_interface<IQovValues>(qov_builtin::kIValues),
            fuzz_host_interface<IQovListsOld>(QOV_IID_LISTS_OLD),
            fuzz_host_interface<IQovList>(QOV_IID_LIST),
            fuzz_host_interface<IQovPropList>(QOV_IID_PROP_LIST) };
    }();
    return made;
}

uint32_t refs(const ScriptValue& object)
{
    uint32_t n = list_add_ref(object) - 1;
    list_release(object);
    return n;
}

bool empty(const QovValue& value)
{
    static const QovValue nothing {};
    return std::memcmp(&value, &nothing, sizeof value) == 0;
}

// What a call hands out: released when the call succeeded, nothing at all when it failed.
void took(const Host& h, QovResult r, QovValue& out)
{
    if (r == QOV_OK)
        h.values->vtbl->ReleaseValue(h.values, &out);
    else
        check(empty(out));
}

constexpr int kLive = 4;

struct Input {
    Reader in;
    QovValue* live; // the plug-in's values of the live lists
    const QovValue* owned; // a text and a float the plug-in owns

    // A list argument: a live list, or raw bytes.
    QovValue* list(QovValue& raw)
    {
        uint32_t choice = in.byte();
        if (choice < 200)
            return &live[choice % kLive];
        raw.type = int32_t(in.byte() % 11) - 1;
        raw.payload = in.byte() < 128 ? live[in.byte() % kLive].payload : int32_t(in.dword());
        return &raw;
    }
    // An element or key argument.
    QovValue element()
    {
        QovValue x {};
        switch (in.byte() % 5) {
        case 0:
            x.type = 1;
            x.payload = int32_t(int8_t(in.byte()));
            break;
        case 1: x = owned[in.byte() % 2]; break;
        case 2: x = live[in.byte() % kLive]; break;
        case 3:
            x.type = int32_t(in.byte() % 11) - 1;
            x.payload = int32_t(in.dword());
            break;
        default:
            x.type = 1;
            x.payload = int32_t(in.dword());
            break;
        }
        return x;
    }
    int32_t index() { return in.byte() < 240 ? int32_t(in.byte() % 8) - 1 : int32_t(in.dword()); }
};

void call(const Host& h, Input& input)
{
    QovValue raw {};
    QovValue* target = input.list(raw);
    const QovValue before = *target;
    const bool live = target != &raw;
    QovValue out {};
    QovValue key {};
    int32_t found = -1;
    IQovListsOld* o = h.old;
    IQovList* l = h.lists;
    IQovPropList* p = h.props;
    switch (input.in.byte() % 21) {
    case 0: took(h, o->vtbl->NewList(o, &out), out); break;
    case 1: took(h, p->vtbl->NewPropList(p, &out), out); break;
    case 2: (void)l->vtbl->Count(l, target); break;
    case 3: took(h, l->vtbl->GetAt(l, target, input.index(), &out), out); break;
    case 4: {
        int32_t n = input.index();
        QovValue x = input.element();
        (void)l->vtbl->SetAt(l, target, n, &x);
        break;
    }
    case 5: {
        QovValue x = input.element();
        (void)l->vtbl->Append(l, target, &x);
        break;
    }
    case 6: {
        QovValue x = input.element();
        QovResult r = l->vtbl->FindElement(l, target, &x, &found);
        check(r == QOV_OK ? found > 0 : found == 0);
        break;
    }
    case 7: {
        int32_t n = input.index();
        QovValue x = input.element();
        (void)l->vtbl->InsertAt(l, target, n, &x);
        break;
    }
    case 8: (void)l->vtbl->DeleteAt(l, target, input.index()); break;
    case 9: {
        QovResult r = p->vtbl->GetAt(p, target, input.index(), &key, &out);
        if (r == QOV_OK) {
            h.values->vtbl->ReleaseValue(h.values, &key);
            h.values->vtbl->ReleaseValue(h.values, &out);
        } else {
            check(empty(key) && empty(out));
        }
        break;
    }
    case 10: {
        int32_t n = input.index();
        QovValue k = input.element();
        QovValue x = input.element();
        (void)p->vtbl->SetAt(p, target, n, &k, &x);
        break;
    }
    case 11: {
        QovValue k = input.element();
        QovValue x = input.element();
        (void)p->vtbl->AddProp(p, target, &k, &x);
        break;
    }
    case 12: {
        QovValue k = input.element();
        took(h, p->vtbl->GetProp(p, target, &k, &out), out);
        break;
    }
    case 13: {
        QovValue k = input.element();
        QovValue x = input.element();
        (void)p->vtbl->SetProp(p, target, &k, &x);
        break;
    }
    case 14: {
        QovValue x = input.element();
        QovResult r = p->vtbl->FindPropValue(p, target, &x, &found);
        check(r == QOV_OK ? found > 0 : found == 0);
        break;
    }
    case 15: {
        int32_t n = input.index();
        QovValue k = input.element();
        QovValue x = input.element();
        (void)p->vtbl->InsertAt(p, target, n, &k, &x);
        break;
    }
    case 16: {
        QovValue k = input.element();
        (void)p->vtbl->DeleteProp(p, target, &k);
        break;
    }
    case 17: took(h, o->vtbl->GetPropKeyAt(o, target, input.index(), &out), out); break;
    case 18: (void)o->vtbl->Count(o, target); break;
    case 19: {
        QovValue k = input.element();
        took(h, o->vtbl->GetProp(o, target, &k, &out), out);
        break;
    }
    default: {
        QovValue x = input.element();
        (void)o->vtbl->Append(o, target, &x);
        break;
    }
    }
    if (live)
        check(std::memcmp(&before, target, sizeof before) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Host& h = host();
    IQovValues* v = h.values;
    ScriptValue objects[kLive];
    QovValue live[kLive] {};
    const int kinds[kLive] = { kValLinearList, kValLinearList, kValPropList, kValPropList };
    for (int i = 0; i < kLive; i++) {
        check(list_new(kinds[i], 0, objects[i]));
        check(qov_value_from_runtime(objects[i], &live[i], 0) == QOV_OK);
    }
    QovValue owned[2] {};
    check(v->vtbl->StringToValue(v, "key", &owned[0]) == QOV_OK);
    check(v->vtbl->FloatToValue(v, 2.5, &owned[1]) == QOV_OK);

    Input input { { data, size }, live, owned };
    while (input.in.more())
        call(h, input);

    for (QovValue& value : live)
        check(qov_value_release(&value) == QOV_OK);
    // Lists may hold each other (or themselves): emptied first (from the end, each step
    // short), each is back to its own reference.
    for (ScriptValue& object : objects)
        for (int n = list_count(object); n > 0; n--)
            check(list_delete_at(object, n) == 0);
    for (ScriptValue& object : objects) {
        check(refs(object) == 1);
        val_free(object);
    }
    for (QovValue& value : owned)
        v->vtbl->ReleaseValue(v, &value);
    return 0;
}
