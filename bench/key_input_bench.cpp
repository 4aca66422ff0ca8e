// Cost of expanding key tokens and of draining pending keys through the key reader.
#include <benchmark/benchmark.h>

#include "automation/key_reader.h"
#include "automation/key_tokens.h"
#include "core/settings.h"
#include "platform/fake_platform.h"

namespace korvelt {
namespace {

void BM_ExpandKeyTokensOfAFullMacro(benchmark::State& state) {
  Settings settings;
  settings.modemReset = "ATZ^M";
  settings.dialPrefix[0] = "ATDT";
  bool quit = false;
  TokenContext context{settings, quit};
  std::string macro;
  while (macro.size() < 190) macro += "[RESET][PREFIX1]^J#ab[ALT-D]";
  macro.resize(200);
  for (auto _ : state) benchmark::DoNotOptimize(ExpandKeyTokens(macro, context));
}
BENCHMARK(BM_ExpandKeyTokensOfAFullMacro);

void BM_ReadAllPendingKeys(benchmark::State& state) {
  FakePlatform platform;
  KeyReader reader(platform, [](ErrorNumber, std::string_view) {});
  const std::string text(255, 'k');
  for (auto _ : state) {
    reader.SetPendingKeys(text);
    while (reader.KeyAvailable()) benchmark::DoNotOptimize(reader.ReadKey());
  }
  state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_ReadAllPendingKeys);

}  // namespace
}  // namespace korvelt
