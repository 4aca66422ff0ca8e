// Timings of the directory file and the sort on a full directory of 100 entries, and of
// a BBS list's import.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "directory/bbs_list.h"
#include "directory/directory_file.h"
#include "directory/directory_screen.h"

namespace korvelt {
namespace {

class QuietHost : public DirectoryFileHost {
 public:
  void ReportError(ErrorNumber, std::string_view) override {}
  void ShowAdvisory(std::string_view, int) override {}
};

DirectoryList FullList(const std::string& fileName) {
  DirectoryList list;
  list.fileName = fileName;
  list.count = kMaxEntries;
  for (int slot = 1; slot <= kMaxEntries; ++slot) {
    // Names in falling order: the worst case for the bubble sort.
    SetField(list.Slot(slot).name, "BOARD " + std::to_string(1000 - slot));
    SetField(list.Slot(slot).number, std::to_string(5550000 + slot));
    list.Slot(slot).calls = static_cast<uint16_t>(slot);
  }
  return list;
}

void BM_SaveFullDirectory(benchmark::State& state) {
  QuietHost host;
  bench::PrivateDirectory scratch;
  DirectoryList list = FullList(scratch.File("BENCH.PHN"));
  for (auto _ : state) benchmark::DoNotOptimize(SaveDirectory(list, host));
}
BENCHMARK(BM_SaveFullDirectory);

void BM_LoadFullDirectory(benchmark::State& state) {
  QuietHost host;
  bench::PrivateDirectory scratch;
  DirectoryList list = FullList(scratch.File("BENCH.PHN"));
  SaveDirectory(list, host);
  for (auto _ : state) {
    LoadDirectory(list, host);
    benchmark::DoNotOptimize(list.count);
  }
}
BENCHMARK(BM_LoadFullDirectory);

void BM_SortFullDirectoryByName(benchmark::State& state) {
  DirectoryList original = FullList("UNUSED.PHN");
  for (auto _ : state) {
    DirectoryList list = original;
    SortDirectory(list, SortField::kName);
    benchmark::DoNotOptimize(list.entries[0]);
  }
}
BENCHMARK(BM_SortFullDirectoryByName);

// A published list of that many boards: the reader, the checks and the duplicate search
// up to a full directory, then every further board left out.
void BM_ImportBbsList(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i)
    text += "[Board " + std::to_string(i) + "]\n\tConnectionType=Telnet\n\tAddress=bbs" + std::to_string(i) +
            ".example.net\n\tPort=23\n\tComment=a board of the list\n\n";
  Settings settings;
  for (auto _ : state) {
    DirectoryList list;
    NumberBook numbers;
    benchmark::DoNotOptimize(ImportBbsList(text, list, numbers, settings).added);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ImportBbsList)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace korvelt
