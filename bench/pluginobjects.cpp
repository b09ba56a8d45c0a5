// Plug-in objects against plain C++ in the same run: creating an object through its class
// form (asked for IUnknown) and releasing it, 1,000,000 times through an in-process library
// object, against new and delete of an object of the same size; and a call through an
// interface's table (the interface first) against a direct call of the same out-of-line
// function. Prints "call: X", then the creation's "ratio: X" last.
#include "bench/bench_ratio.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr int kCreations = 1000000;
constexpr int kRepetitions = 5;
constexpr QovGuid kClass = { 0xBE0C0001, 1, 1, { 1 } };

struct Object {
    QovInstanceHeader header;
    int64_t data[4];
};

// The same size with a table of its own, so that delete is the same kind of call.
struct PlainObject {
    virtual ~PlainObject() = default;
    void* fields[5];
    int32_t count;
    int64_t data[4];
};

QovResult QOV_CALL init(QovInstanceHeader* instance)
{
    reinterpret_cast<Object*>(instance)->data[0] = 1;
    return QOV_OK;
}

void QOV_CALL free_object(QovInstanceHeader*) { }

QovResult QOV_CALL get_class_form(
    const QovGuid* class_id, int32_t* size, QovInitFn* init_fn, QovFreeFn* free_fn)
{
    if (!qov_guid_equal(class_id, &kClass))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = sizeof(Object);
    *init_fn = init;
    *free_fn = free_object;
    return QOV_OK;
}

const QovClassInfo kTable[] = { { kClass, 1, QOV_IID_CLASS_FACTORY, 1 }, {} };

QovResult QOV_CALL get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    *out = static_cast<QovClassInfo*>(allocator->vtbl->Alloc(allocator, sizeof(kTable)));
    std::memcpy(*out, kTable, sizeof(kTable));
    return QOV_OK;
}

struct Context {
    QovSession* session = nullptr;
    IQovLibrary* library = nullptr;
    IQovDict* dict = nullptr;

    Context()
    {
        (void)qov_session_create(nullptr, nullptr, nullptr, kQovSessionNoProgress, &session);
        QovEntryPoints entry = { nullptr, nullptr, get_class_form, nullptr, get_class_info };
        (void)qov_builtin_library_create(session, &entry, &library);
        (void)plugin_dict_create(session->allocator, session->symbols, 0, &dict);
        library->vtbl->SetLibraryDict(library, dict);
        (void)qov_rebuild_class_dictionary(session);
    }
    ~Context()
    {
        library->vtbl->Release(library);
        dict->vtbl->Release(dict);
        qov_session_close(session);
    }
};

void BM_CreateInstance(benchmark::State& state)
{
    Context context;
    for (auto _ : state) {
        for (int i = 0; i < kCreations; i++) {
            void* out = nullptr;
            benchmark::DoNotOptimize(
                qov_create_instance(context.session, &kClass, &QOV_IID_UNKNOWN, &out));
            benchmark::DoNotOptimize(out);
            static_cast<IQovUnknown*>(out)->vtbl->Release(static_cast<IQovUnknown*>(out));
        }
    }
}
BENCHMARK(BM_CreateInstance)->Repetitions(kRepetitions);

void BM_NewDelete(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kCreations; i++) {
            auto* object = new PlainObject();
            benchmark::DoNotOptimize(object);
            delete object;
        }
    }
}
BENCHMARK(BM_NewDelete)->Repetitions(kRepetitions);

// An interface with one operation beside the first three.
struct IAdder;
struct IAdderVtbl {
    QovResult(QOV_CALL* QueryInterface)(IAdder*, const QovGuid*, void**);
    uint32_t(QOV_CALL* AddRef)(IAdder*);
    uint32_t(QOV_CALL* Release)(IAdder*);
    int32_t(QOV_CALL* Add)(IAdder*, int32_t);
};
struct IAdder {
    const IAdderVtbl* vtbl;
    int32_t total;
};

// noipa: the compiler may not tune the direct call to this body (saving registers the body
// leaves alone), which no call into another library gets either.
[[gnu::noipa]] int32_t QOV_CALL adder_add(IAdder* self, int32_t amount)
{
    self->total += amount;
    return self->total;
}

const IAdderVtbl kAdderVtbl = { nullptr, nullptr, nullptr, adder_add };

constexpr int kCalls = 1000000;

void BM_InterfaceCall(benchmark::State& state)
{
    IAdder adder { &kAdderVtbl, 0 };
    IAdder* pointer = &adder;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; i++) {
            benchmark::DoNotOptimize(pointer);
            benchmark::DoNotOptimize(pointer->vtbl->Add(pointer, i));
        }
    }
}
BENCHMARK(BM_InterfaceCall)->Repetitions(kRepetitions);

void BM_DirectCall(benchmark::State& state)
{
    IAdder adder { &kAdderVtbl, 0 };
    IAdder* pointer = &adder;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; i++) {
            benchmark::DoNotOptimize(pointer);
            benchmark::DoNotOptimize(adder_add(pointer, i));
        }
    }
}
BENCHMARK(BM_DirectCall)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    double call = 0;
    if (!bench_ratio(times, "BM_InterfaceCall", "BM_DirectCall", call))
        return 1;
    bench_print("call", call);
    return bench_print_ratio(times, "BM_CreateInstance", "BM_NewDelete");
}
