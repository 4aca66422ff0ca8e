// A script's world on the fake platform: settings, key reader, screen, a recorded call
// and errors, and a temporary script directory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "automation/key_tokens.h"
#include "automation/lua_script.h"
#include "automation/script_runner.h"
#include "platform/fake_platform.h"
#include "support/temp_directory.h"

namespace korvelt::testing {

class RecordedCall : public LuaCall {
 public:
  void Send(std::string_view bytes) override { sent += bytes; }
  void HangUp() override { ++hangUps; }
  uint16_t ConnectSpeed() override { return speed; }
  bool AutoDialActive() override { return autoDial; }
  void MinimumSpeedFailed() override { minimumFailed = true; }
  int SecondsOnLine() override { return secondsOnLine; }
  bool IemsiOver() override { return iemsiOver; }
  void ClearScreen() override { ++screenClears; }
  bool LogOpen() override { return true; }
  void LogLine(std::string_view text) override { log.emplace_back(text); }
  void OpenCapture(const std::string& path) override { capture = path; }
  void CloseCapture() override { capture = "(closed)"; }
  void SetPrinterCapture(bool on) override { printer = on; }
  std::optional<int> RunTransfer(bool upload, const std::string& fileName) override {
    transfers.push_back((upload ? "up " : "down ") + fileName);
    return transferResult;
  }
  void SendKeys(std::string_view bytes) override { keys += bytes; }
  void ShowText(std::string_view text) override { shown += text; }
  std::string EntryName() override { return "Night Owl"; }
  std::string EntryNumber() override { return "bbs.example.org:23"; }
  std::optional<int> RunTransferWith(bool upload, char protocol, const std::string& fileName) override {
    transfers.push_back((upload ? "up " : "down ") + std::string(protocol ? 1 : 0, protocol) + " " + fileName);
    return transferResult;
  }

  std::string sent, capture, keys, shown;
  std::vector<std::string> log, transfers;
  uint16_t speed = 2400;
  bool autoDial = false, minimumFailed = false, iemsiOver = true, printer = false;
  int secondsOnLine = 0, hangUps = 0, screenClears = 0;
  std::optional<int> transferResult = 0;
};

class ScriptFixture : public ::testing::Test {
 public:
  ScriptFixture()
      : keys(platform, [this](ErrorNumber number, std::string_view text) { Report(NumberOf(number), text); }),
        ui(platform, keys, settings.colours, [] { return true; }),
        runner(Services()) {
    ApplyDefaults(settings, directory.Path());
    settings.programPath = directory.Path();
    settings.scriptPath = directory.Path();
    settings.uploadPath = directory.Path();
    settings.userName = "Jane Q Doe";
    settings.scriptTimeout = 20;
    platform.clock.SetDateTime(2026, 12, 21, 12, 0, 0);
    runner.SetCall(&call);
  }

  ScriptServices Services() {
    return ScriptServices{platform,
                          ui,
                          settings,
                          keys,
                          [this](ErrorNumber number, std::string_view text) { Report(NumberOf(number), text); },
                          [this](std::string_view text) {
                            return ExpandKeyTokens(text, TokenContext{settings, quit});
                          },
                          fileList,
                          password};
  }
  void Report(int number, std::string_view text) { errors.push_back(std::to_string(number) + " " + std::string(text)); }
  std::string Errors() const {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "; ") + e;
    return all;
  }

  std::string WriteScript(const std::string& name, const std::string& text) {
    std::string path = directory.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Starts the script and steps it until it ends or steps run out.
  void Run(const std::string& text, int steps = 1000) {
    runner.StartScript(WriteScript("TEST.SPT", text));
    Steps(steps);
  }
  void Steps(int steps) {
    while (runner.Running() && steps-- > 0) runner.ScriptStep();
  }
  void Receive(std::string_view text) {
    for (char c : text) runner.FeedReceived(static_cast<uint8_t>(c));
  }
  void AdvanceSeconds(int seconds) { platform.clock.Advance(seconds * 1000LL); }

  TempDirectory directory;
  FakePlatform platform;
  Settings settings;
  bool quit = false;
  KeyReader keys;
  Ui ui;
  FileList fileList;
  std::string password = "se#cret";
  std::vector<std::string> errors;
  RecordedCall call;
  ScriptRunner runner;
};

}  // namespace korvelt::testing
