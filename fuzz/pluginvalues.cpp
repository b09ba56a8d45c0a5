// Bytes as plug-in values (a type and a payload, raw or naming one of a few live objects and
// blocks) put through every reader, CopyValue, both conversions, ConvertValue, the text form
// and release: nothing crashes, readers leave the value as it was, and every object ends with
// the one reference it started with.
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

// Both interfaces are fetched once, after the tables they rely on are made.
struct Host {
    IQovValues* values = nullptr;
    IQovValueConvert* convert = nullptr;
};

const Host& host()
{
    static const Host made = [] {
        check(symdict_create() == 0);
        check(list_tables_init() == 1);
        return Host { fuzz_host_interface<IQovValues>(qov_builtin::kIValues),
            fuzz_host_interface<IQovValueConvert>(qov_builtin::kIValueConvert) };
    }();
    return made;
}

// Counts references by adding one and releasing it. An object held once gets 2 from list_add_ref,
// so this returns 1.
uint32_t refs(const ScriptValue& object)
{
    uint32_t n = list_add_ref(object) - 1;
    list_release(object);
    return n;
}

// Readers must not change the value.
void read_all(const Host& h, const QovValue& value)
{
    IQovValues* v = h.values;
    // A bytewise copy, compared after every reader has run.
    QovValue before = value;
    int32_t i;
    uint32_t u;
    double d;
    char text[16];
    const char* locked = nullptr;
    QovPoint point;
    QovRect rect;
    v->vtbl->GetValueType(v, &value, &i);
    v->vtbl->ValueToInteger(v, &value, &i);
    v->vtbl->ValueToSymbol(v, &value, &u);
    v->vtbl->ValueToFloat(v, &value, &d);
    v->vtbl->StringLength(v, &value, &i);
    v->vtbl->ValueToString(v, &value, text, int32_t(sizeof text));
    // A zero-length buffer is passed as its own case.
    v->vtbl->ValueToString(v, &value, text, 0);
    // Unlocking happens only after a successful lock.
    if (v->vtbl->LockString(v, &value, &locked) == QOV_OK)
        v->vtbl->UnlockString(v, &value);
    v->vtbl->ValueToPoint(v, &value, &point);
    v->vtbl->ValueToRect(v, &value, &rect);
    char out[64];
    qov_value_to_text(out, sizeof out, &value);
    check(std::memcmp(&before, &value, sizeof value) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Host& h = host();
    IQovValues* v = h.values;
    Reader in { data, size };
    // Each object starts with one reference, and the end requires exactly one again.
    ScriptValue objects[5];
    const int kinds[5] = { kValPoint, kValRect, kValLinearList, kValPropList, kValEventList };
    for (int i = 0; i < 5; i++)
        check(list_new(kinds[i], 0, objects[i]));
    // Two host-owned values whose payloads the loop can borrow; they are released after the loop.
    QovValue owned[2] {};
    v->vtbl->StringToValue(v, "owned text", &owned[0]);
    v->vtbl->FloatToValue(v, 2.5, &owned[1]);

    while (in.more()) {
        QovValue value;
        // The type runs from -1 to 9. Choices 0 to 4 name an object, 5 and 6 borrow an owned
        // payload, and others take four raw bytes.
        value.type = int32_t(in.byte() % 11) - 1;
        uint32_t choice = in.byte();
        if (choice < 5)
            value.payload = int32_t(val_object_id(objects[choice]));
        else if (choice < 7)
            value.payload = owned[choice - 5].payload;
        else
            value.payload = int32_t(in.dword());
        read_all(h, value);
        switch (in.byte() % 4) {
        case 0: { // a copy owns its payload and goes again
            QovValue copy = value;
            // Only a copy of type 2 to 8 is released.
            if (v->vtbl->CopyValue(v, &copy) == QOV_OK && copy.type >= 2 && copy.type <= 8)
                v->vtbl->ReleaseValue(v, &copy);
            break;
        }
        case 1: { // to the runtime and back without consuming, both released
            QovValue source = value;
            ScriptValue runtime;
            // Flag 0 must leave the source untouched; the value made back with flag 1 is released,
            // then the runtime value is freed.
            if (qov_value_to_runtime(&source, runtime, 0) == QOV_OK) {
                check(std::memcmp(&source, &value, sizeof value) == 0);
                QovValue back {};
                if (qov_value_from_runtime(runtime, &back, 1) == QOV_OK)
                    v->vtbl->ReleaseValue(v, &back);
                val_free(runtime);
            }
            break;
        }
        case 2: {
            QovValue out {};
            if (h.convert->vtbl->ConvertValue(h.convert, &value, int32_t(in.byte() % 12), &out)
                == QOV_OK)
                v->vtbl->ReleaseValue(v, &out);
            break;
        }
        default: { // from a runtime object, consumed both ways
            // The extra reference stands for the one each consuming conversion takes. A refused
            // first step frees it; a refused second step releases made instead, so the count ends
            // where it began.
            ScriptValue runtime = objects[in.byte() % 5];
            list_add_ref(runtime);
            QovValue made {};
            if (qov_value_from_runtime(runtime, &made, 1) != QOV_OK) {
                val_free(runtime);
                break;
            }
            read_all(h, made);
            if (qov_value_to_runtime(&made, runtime, 1) == QOV_OK)
                val_free(runtime);
            else
                v->vtbl->ReleaseValue(v, &made);
            break;
        }
        }
    }
    // Any path that kept or lost a reference shows up here as a count other than 1.
    for (ScriptValue& object : objects) {
        check(refs(object) == 1);
        val_free(object);
    }
    for (QovValue& value : owned)
        v->vtbl->ReleaseValue(v, &value);
    return 0;
}
