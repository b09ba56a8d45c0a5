// Small stand-ins for plug-in objects in the plug-in kernel's tests.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_symbols.h"

#include <gtest/gtest.h>

// An object that counts its references and never frees itself, so a test can read the count
// after the last release.
struct CountedObject {
    IQovUnknown iface;
    uint32_t refs = 1;
    int releases = 0;

    CountedObject();
};

inline CountedObject* counted_of(IQovUnknown* iface)
{
    return reinterpret_cast<CountedObject*>(iface);
}

inline const IQovUnknownVtbl kCountedVtbl = {
    [](IQovUnknown* self, const QovGuid*, void** out) -> QovResult {
        *out = self;
        counted_of(self)->refs++;
        return QOV_OK;
    },
    [](IQovUnknown* self) -> uint32_t { return ++counted_of(self)->refs; },
    [](IQovUnknown* self) -> uint32_t {
        counted_of(self)->releases++;
        return --counted_of(self)->refs;
    },
};

inline CountedObject::CountedObject()
    : iface { &kCountedVtbl }
{
}

// An allocator that passes to a kernel allocator until told to refuse.
struct FailingAllocator {
    IQovAllocator iface;
    IQovAllocator* inner;
    int allow = -1; // allocations still allowed; -1: all

    FailingAllocator();
    ~FailingAllocator() { inner->vtbl->Release(inner); }
};

inline FailingAllocator* failing_of(IQovAllocator* iface)
{
    return reinterpret_cast<FailingAllocator*>(iface);
}

inline const IQovAllocatorVtbl kFailingVtbl = {
    [](IQovAllocator*, const QovGuid*, void** out) -> QovResult {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    },
    [](IQovAllocator*) -> uint32_t { return 1; },
    [](IQovAllocator*) -> uint32_t { return 1; },
    [](IQovAllocator* self, uint32_t size) -> void* {
        FailingAllocator* failing = failing_of(self);
        if (failing->allow == 0)
            return nullptr;
        if (failing->allow > 0)
            failing->allow--;
        return failing->inner->vtbl->Alloc(failing->inner, size);
    },
    [](IQovAllocator* self, void* block) {
        failing_of(self)->inner->vtbl->Free(failing_of(self)->inner, block);
    },
};

inline FailingAllocator::FailingAllocator()
    : iface { &kFailingVtbl }
    , inner(qov_allocator_create(0, 0, nullptr, 0))
{
}

// A symbol table and an allocator, as a context gives dictionaries.
struct DictFixture : ::testing::Test {
    FailingAllocator allocator;
    QovSymbolTable* symbols = nullptr;

    void SetUp() override { ASSERT_EQ(qov_symbols_create(&symbols), QOV_OK); }
    void TearDown() override { qov_symbols_free(symbols); }
};
