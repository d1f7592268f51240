// Cost of a late-bound call through a described dual interface: what every page call on
// window.external and every recordset read pays on top of the member itself.

#include <benchmark/benchmark.h>

#include "platform/com/coercion.h"
#include "platform/com/tests/sample_interface.h"

namespace com {
namespace {

// Invokes member 0xC9 with two 32-bit integers; DISPPARAMS lists arguments last-first, so args[0]
// is b and args[1] is a.
void BM_InvokeTypedArguments(benchmark::State& state) {
    auto obj = testing::Sample::create();
    VARIANT args[2];
    Variant b(int32_t(2)), a(int32_t(40));
    args[0] = b;
    args[1] = a;
    // Two positional arguments and no named ones.
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    for (auto _ : state) {
        obj->Invoke(0xC9, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
}
BENCHMARK(BM_InvokeTypedArguments);

// Makes the same call with the numbers given as text, so each iteration also pays for the member's
// argument coercion.
void BM_InvokeCoercingTextToNumbers(benchmark::State& state) {
    auto obj = testing::Sample::create();
    Variant b("2"), a("40");
    VARIANT args[2] = {b, a};
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    for (auto _ : state) {
        obj->Invoke(0xC9, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
}
BENCHMARK(BM_InvokeCoercingTextToNumbers);

// Measures resolving one name to its DISPID.
void BM_GetIDsOfNames(benchmark::State& state) {
    auto obj = testing::Sample::create();
    const OLECHAR* names[] = {u"secret"};
    DISPID id;
    for (auto _ : state) {
        obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_GetIDsOfNames);

// One third needs many digits in text form, which makes this conversion a long one.
void BM_DoubleToText(benchmark::State& state) {
    Variant from(1.0 / 3);
    Variant to;
    for (auto _ : state) {
        VariantChangeType(&to, &from, 0, VT_BSTR);
        benchmark::DoNotOptimize(to.bstrVal);
    }
}
BENCHMARK(BM_DoubleToText);

}  // namespace
}  // namespace com

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
