#include "sdk/net/network_status.h"

#include "platform/foundation/environment.h"
#include "platform/net/path_monitor.h"
#include "sdk/log/logger.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

// The recorded types are fixed texts of the server protocol.
constexpr const char* kWifi = "wifi";
constexpr const char* kCellular = "cellular";
constexpr const char* kOther = "other";
constexpr const char* kNone = "none";

NetworkStatus* current() {
  platform::Environment* env = platform::Environment::current();
  return env ? &env->shared<NetworkStatus>() : nullptr;
}

}  // namespace

std::unique_ptr<NetworkStatus> NetworkStatus::create(platform::Environment& env) {
  return std::make_unique<NetworkStatus>(env);
}

// Taking the monitor first makes it older than this object, so it is still there when
// the destructor cancels it.
NetworkStatus::NetworkStatus(platform::Environment& env) : env_(env), monitor_(env.shared<platform::PathMonitor>()) {}

NetworkStatus::~NetworkStatus() {
  if (monitoring_) monitor_.cancel();
}

void NetworkStatus::startMonitoring(Callback callback) {
  if (NetworkStatus* status = current()) status->start(std::move(callback));
}

bool NetworkStatus::isAvailable() {
  NetworkStatus* status = current();
  return status && status->available();
}

std::string NetworkStatus::currentType() {
  NetworkStatus* status = current();
  return status ? status->type() : kNone;
}

std::string NetworkStatus::type() const { return type_.value_or(kNone); }

void NetworkStatus::start(Callback callback) {
  if (monitoring_) monitor_.cancel();
  anchor_.invalidate();  // nothing of the earlier start is delivered any more
  callback_ = std::move(callback);
  monitoring_ = true;
  monitor_.start(anchor_.bind([this](const platform::NetworkPath& path) { onPath(path); }), env_.mainLoop());
}

void NetworkStatus::onPath(const platform::NetworkPath& path) {
  if (path.isSatisfied()) {
    type_ = path.usesWifi ? kWifi : path.usesCellular ? kCellular : kOther;
    monitor_.cancel();
    monitoring_ = false;
  } else {
    type_.reset();
  }
  SDK_LOG(kLogLevelInfo, this, networkPathLogFormat, type(), available());
  // The callback may start monitoring again; it runs from a copy.
  Callback callback = callback_;
  if (callback) callback(available());
}

}  // namespace sdk
