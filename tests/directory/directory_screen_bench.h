// A directory screen on the fake platform: scripted steps of keys and checks, a recording
// dialler, and a scratch directory for the .PHN files.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/settings.h"
#include "directory/directory_context.h"
#include "directory/directory_screen.h"
#include "directory/directory_test_support.h"
#include "support/screen_script.h"
#include "toolkit/widget_test_support.h"

namespace korvelt::testing {

struct DialRecord {
  int slot;
  std::string number;
  bool operator==(const DialRecord&) const = default;
};

class RecordingDialler : public Dialler {
 public:
  DialOutcome DialEntry(DirectoryEntry& entry, int slot, TagSet& tags) override {
    calls.push_back({slot, FieldValue(entry.number)});
    tags[static_cast<size_t>(slot - 1)] = false;
    return {DialOutcome::Ending::kSessionRan, false};
  }
  std::vector<DialRecord> calls;
};

class DirectoryBench : public WidgetBench {
 public:
  DirectoryBench() {
    settings.defaultBaud = 2400;
    settings.defaultParity = 'N';
    settings.defaultDataBits = 8;
    settings.defaultStopBits = 1;
    settings.defaultPrefix = 1;
    settings.defaultProtocol = 'F';
    settings.defaultDialTime = 30;
    settings.programPath = scratch.Path();
    platform.events.stallLimitMs = 20000;
    platform.events.onIdle = [this] { NextStep(); };
  }

  // Writes KORVELT.PHN with entries named as given (number "N" + position).
  void Directory(std::initializer_list<std::string_view> names) {
    std::vector<DirectoryEntry> entries;
    int i = 0;
    for (std::string_view name : names) entries.push_back(NamedEntry(name, "N" + std::to_string(++i)));
    WriteDirectory("KORVELT.PHN", entries);
  }
  void NumberedDirectory(int count) {
    std::vector<DirectoryEntry> entries;
    for (int i = 1; i <= count; ++i)
      entries.push_back(NamedEntry("BOARD " + std::to_string(i), "N" + std::to_string(i)));
    WriteDirectory("KORVELT.PHN", entries);
  }

  // Keys typed at once, before the screen starts.
  void Keys(std::initializer_list<int> codes) {
    for (int code : codes) Press(code);
  }
  // A check made when the screen next waits for a key, then the keys typed after it.
  void ThenCheck(std::function<void()> check, std::initializer_list<int> codes = {}) {
    std::vector<int> next(codes);
    steps_.push_back([check = std::move(check), next, this] {
      check();
      for (int code : next) Press(code);
      return true;
    });
  }

  // The same, made once the text stands on the screen (delays also run the steps).
  void WhenShows(std::string text, std::function<void()> check, std::initializer_list<int> codes = {}) {
    std::vector<int> next(codes);
    steps_.push_back([text = std::move(text), check = std::move(check), next, this] {
      if (!ScreenShows(platform.screen, text)) return false;
      check();
      for (int code : next) Press(code);
      return true;
    });
  }

  void Run() {
    settings.colours = colours;
    RunDirectoryScreen(context);
  }

  std::vector<DirectoryEntry> FileEntries() const {
    std::vector<uint8_t> bytes = ReadBytes("KORVELT.PHN");
    std::vector<DirectoryEntry> entries;
    for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) entries.push_back(DecodeEntry(bytes, at));
    return entries;
  }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : FileEntries()) names.push_back(FieldValue(entry.name));
    return names;
  }

  ScratchDirectory scratch;
  Settings settings;
  DirectoryState state;
  RecordingFileHost files;
  RecordingDialler dialler;
  BuiltInProtocols protocols;
  DirectoryContext context{ui, settings, state, files, dialler, platform.printer, protocols};

 private:
  void NextStep() {
    if (!steps_.empty() && steps_.front()()) steps_.pop_front();
  }
  std::deque<std::function<bool()>> steps_;
};

}  // namespace korvelt::testing
