// publisher_emulator: runs the publisher emulator until interrupted. See README.md.

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/sdk_bundle_marker.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/broker_link.h"
#include "server/emulator/publisher_emulator.h"
#include "server/emulator/scenario.h"

namespace {

constexpr const char* kUsage =
    "usage: publisher_emulator [options]\n"
    "  --host ADDRESS       interface to listen on (default 127.0.0.1)\n"
    "  --port N             port (default 8480; 0 picks a free one)\n"
    "  --db FILE            SQLite file of the emulator's state (default ./publisher_emulator.sqlite)\n"
    "  --scenario FILE      scenario JSON (default: the built-in scenario)\n"
    "  --app-dir DIR        the app bundle whose string table to read (default: the build's GameShell.app)\n"
    "  --strings FILE       the string-table file itself (overrides --app-dir)\n"
    "  --app-key KEY        the app key the SDK signs its start-up request with (default: the table's)\n"
    "  --receipt-key KEY    the key store receipts are checked with (default: the app bundle's StoreSettings.json)\n"
    "  --quiet              no log on standard error\n"
    "  --broker-dir DIR     run the message broker (mosquitto) on a free loopback port with its files in DIR\n"
    "  --print-default-scenario   print the built-in scenario and exit\n";

// Status 2 marks bad options or unusable input files; failures to start the broker or the emulator
// return 1 instead.
int usageError(const std::string& message) {
  std::cerr << "publisher_emulator: " << message << "\n" << kUsage;
  return 2;
}

// An empty file gives an empty string; nullopt means that it could not be opened.
std::optional<std::string> readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  server::EmulatorOptions options;
  options.port = 8480;
  options.databasePath = "publisher_emulator.sqlite";
  // The macro comes from the build and can be overridden with --app-dir.
  std::filesystem::path appDir = GS_DEFAULT_APP_DIR;
  std::filesystem::path stringsFile;
  std::filesystem::path scenarioFile;
  std::filesystem::path brokerDir;
  bool quiet = false;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves the loop past it, so a value is not read as an option. At
    // the end of the list it returns false and leaves i alone.
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--print-default-scenario") {
      std::cout << platform::toPrettyJsonText(server::Scenario::defaultSource()) << "\n";
      return 0;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--host" && value(v)) {
      options.host = v;
    } else if (arg == "--port" && value(v)) {
      char* end = nullptr;
      long port = std::strtol(v.c_str(), &end, 10);
      // Trailing text such as 80x is refused through end. The range is checked on the long, before
      // narrowing; a number too large for long comes back as its limit and is refused too.
      if (!end || *end || port < 0 || port > 65535) return usageError("--port: not a port number: " + v);
      options.port = static_cast<int>(port);
    } else if (arg == "--db" && value(v)) {
      options.databasePath = v;
    } else if (arg == "--scenario" && value(v)) {
      scenarioFile = v;
    } else if (arg == "--app-dir" && value(v)) {
      appDir = v;
    } else if (arg == "--strings" && value(v)) {
      stringsFile = v;
    } else if (arg == "--broker-dir" && value(v)) {
      brokerDir = v;
    } else if (arg == "--app-key" && value(v)) {
      options.appKey = v;
    } else if (arg == "--receipt-key" && value(v)) {
      options.receiptSigningKey = v;
    } else {
      // An option that lacks its value also ends up here, because its value() call fails and the
      // chain goes on to the last branch.
      return usageError("unknown or incomplete option: " + arg);
    }
  }

  // Follows --app-dir even when --strings names a table from elsewhere.
  options.storeDir = appDir;
  // Worked out after the loop, so --strings and --app-dir can come in either order.
  if (stringsFile.empty())
    stringsFile = appDir / (std::string(sdk::SdkBundleMarker::className()) + ".bundle") /
                  sdk::ResourceBundleLoader::kStringTableFileName;
  std::string error;
  std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::load(stringsFile, &error);
  if (!texts) return usageError(error);

  if (!scenarioFile.empty()) {
    std::optional<std::string> text = readText(scenarioFile);
    if (!text) return usageError("cannot read the scenario " + scenarioFile.string());
    std::string reason;
    std::optional<platform::Json> scenario = platform::parseJson(*text, &reason);
    if (!scenario) return usageError("the scenario " + scenarioFile.string() + " is not JSON: " + reason);
    options.scenario = std::move(*scenario);
  }

  // The broker first: it is a child that must not inherit the blocked signals below.
  std::shared_ptr<server::BrokerLink> brokerLink;
  // Declared before the emulator and so destroyed after it: the broker outlasts the server that
  // uses it.
  std::unique_ptr<server::BrokerProcess> broker;
  if (!brokerDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(brokerDir, ec);
    server::BrokerLinkOptions linkOptions;
    linkOptions.port = server::freeLoopbackPort();
    linkOptions.dir = brokerDir;
    brokerLink = server::BrokerLink::create(linkOptions, &error);
    if (brokerLink) broker = server::BrokerProcess::start(brokerDir, linkOptions.port, 10, &error);
    // A link that could not be created leaves the broker null as well, so this one check covers
    // both failures, with the reason in error.
    if (!broker) {
      std::cerr << "publisher_emulator: " << error << "\n";
      return 1;
    }
    // The process id exists only once the broker has started, which in turn needs the port chosen
    // for the link.
    brokerLink->setBrokerPid(broker->pid());
    options.broker = brokerLink;
    std::cout << "broker 127.0.0.1:" << broker->port() << std::endl;
  }

  // Declared before the emulator because the log function holds a reference to it and may be
  // called until the emulator is gone. It keeps lines from different threads whole.
  std::mutex logMutex;
  if (!quiet)
    options.log = [&logMutex](std::string_view line) {
      std::lock_guard<std::mutex> lock(logMutex);
      std::cerr << line << "\n";
    };

  // Signals are taken by a thread of their own, which stops the server cleanly; every
  // other thread (the server's included) is started with them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the mask of the one that creates it, so this must come before the
  // emulator starts its threads. Otherwise a signal could reach one of them and end the process by
  // default.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Options and texts are moved from here and must not be used afterwards.
  std::unique_ptr<server::PublisherEmulator> emulator =
      server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
  if (!emulator) {
    std::cerr << "publisher_emulator: " << error << "\n";
    return 1;
  }
  // Scripts read the address (the port may have been chosen by the system) from here.
  std::cout << "listening " << emulator->baseUrl() << std::endl;

  // A plain pointer is enough: the signal thread is joined before the emulator is destroyed at the
  // end of main.
  server::PublisherEmulator* running = emulator.get();
  std::atomic<bool> signalled{false};
  std::thread signalThread([signals, running, &signalled]() {
    int received = 0;
    // Takes a pending signal without a handler, so the code after it is ordinary thread code and
    // may lock or block, which a signal handler must not.
    sigwait(&signals, &received);
    // Set before stop(), so that when wait() returns because of that stop, the main thread sees
    // the flag and sends no signal of its own.
    signalled = true;
    running->stop();
  });
  emulator->wait();
  // Needed when the emulator ended without a signal, as the thread would still be in sigwait and
  // the join would never return. SIGTERM is blocked, so it is handed to sigwait and does not kill
  // the process; the thread then calls stop() once more on the emulator, which still exists.
  if (!signalled) pthread_kill(signalThread.native_handle(), SIGTERM);  // wake it to end
  signalThread.join();
  return 0;
}
