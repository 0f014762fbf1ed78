/*
 * Looks up classes and operations by name and runs them with loosely typed arguments. A registry
 * maps names to class descriptions it does not own, and each description holds a table of
 * operations. invoke picks an operation from the target, checks the argument count, lets the
 * operation convert its arguments and run, and turns failures into a log record and nullopt.
 * Mistakes in the tables themselves end the process instead.
 */
#include "sdk/base/dynamic_invocation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sdk/base/core_hooks.h"

namespace sdk {

using platform::Json;

namespace invoke_detail {

void fatal(const std::string& message) {
  std::fprintf(stderr, "dynamic class declaration error: %s\n", message.c_str());
  std::abort();
}

// Counts colons: logEvent:withValues: gives 2 and version gives 0. makeMethod compares this with
// the function's parameter count.
std::size_t selectorArity(std::string_view selector) {
  return static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
}

}  // namespace invoke_detail

DynamicClass::DynamicClass(std::string name, std::vector<DynamicMethod> methods)
    : name_(std::move(name)), methods_(std::move(methods)) {
  // Compares each pair once. A class-level and an instance operation may share a selector, because
  // they are looked up separately.
  for (std::size_t i = 0; i < methods_.size(); ++i)
    for (std::size_t j = i + 1; j < methods_.size(); ++j)
      if (methods_[i].selector == methods_[j].selector && methods_[i].classLevel == methods_[j].classLevel)
        invoke_detail::fatal(name_ + " lists the operation \"" + methods_[i].selector + "\" twice");
}

const DynamicMethod* DynamicClass::classMethod(std::string_view selector) const {
  for (const DynamicMethod& m : methods_)
    if (m.classLevel && m.selector == selector) return &m;
  return nullptr;
}

const DynamicMethod* DynamicClass::instanceMethod(std::string_view selector) const {
  for (const DynamicMethod& m : methods_)
    if (!m.classLevel && m.selector == selector) return &m;
  return nullptr;
}

std::unique_ptr<ClassRegistry> ClassRegistry::create(platform::Environment&) {
  return std::make_unique<ClassRegistry>();
}

bool ClassRegistry::registerClass(const DynamicClass& cls) {
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace leaves an existing entry untouched and reports false in second. The name is copied as
  // the key, but the class is stored by address.
  return classes_.emplace(cls.name(), &cls).second;
}

bool ClassRegistry::unregisterClass(std::string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classes_.find(name);
  if (it == classes_.end()) return false;
  classes_.erase(it);
  return true;
}

const DynamicClass* ClassRegistry::find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = classes_.find(name);
  // The pointer is used after the lock is released, so unregistering a class does not stop callers
  // that have already found it.
  return it == classes_.end() ? nullptr : it->second;
}

std::optional<InvokeValue> invoke(const InvokeTarget& target, std::string_view selector,
                                  std::vector<InvokeValue> arguments) {
  // A call to nothing does nothing, as a message to nil does.
  if (target.isNull()) return std::nullopt;
  const DynamicClass& cls = *target.targetClass();
  // Taken outside the lambda, where __func__ would name the lambda's own call operator instead of
  // invoke.
  const char* function = __func__;
  // Puts class name and selector in front of the extra values, the order the format entries
  // expect.
  auto log = [&](unsigned level, int line, const char* format, std::vector<Json> extra = {}) {
    std::vector<Json> args{cls.name(), std::string(selector)};
    for (Json& value : extra) args.push_back(std::move(value));
    CoreHooks::log(level, __FILE__, function, line, format, std::move(args));
  };
  log(7, __LINE__, "invokeLogFormat");

  // An object is asked through the virtual methodFor, so a forwarding object can answer selectors
  // its class does not list.
  const DynamicMethod* method = target.isClass() ? cls.classMethod(selector) : target.object()->methodFor(selector);
  if (!method) {
    log(7, __LINE__, "invokeNoSignatureLogFormat");
    // Asks the class table directly, which matters when an overridden methodFor returned null for
    // an operation the class does list.
    method = cls.instanceMethod(selector);
    // A class target found only an instance operation, which has no object to run on.
    if (method && target.isClass()) method = nullptr;
    if (!method) {
      log(1, __LINE__, "invokeNoMethodLogFormat");
      return std::nullopt;
    }
  }
  // This must come before the call, since the conversion code indexes the arguments without a
  // bounds check. One argument for logEvent:withValues: logs 2 expected and 1 given.
  if (method->arity != arguments.size()) {
    log(1, __LINE__, "invokeArgumentCountLogFormat", {method->arity, arguments.size()});
    return std::nullopt;
  }

  CallOutcome outcome;
  try {
    // The conversions run inside this call too, so what they throw is caught below. The target's
    // shared pointer keeps the object alive meanwhile.
    outcome = method->call(target.isClass() ? nullptr : target.object().get(), arguments);
  } catch (const std::exception& error) {
    log(1, __LINE__, "invokeExceptionLogFormat", {std::string(error.what())});
    return std::nullopt;
  } catch (...) {
    // Something not derived from std::exception has no text to report, so an empty one keeps the
    // argument count the same.
    log(1, __LINE__, "invokeExceptionLogFormat", {std::string()});
    return std::nullopt;
  }
  if (!outcome.ran) {
    // The wrong-target marker is not an argument index. It arises when methodFor hands back an
    // operation of a class the object does not belong to, and is reported as a missing operation.
    if (outcome.badArgument == CallOutcome::kWrongTarget)
      log(1, __LINE__, "invokeNoMethodLogFormat");
    else
      log(1, __LINE__, "invokeArgumentTypeLogFormat", {outcome.badArgument});
    return std::nullopt;
  }
  // A void operation returns a present but null value here, which callers can tell apart from
  // nullopt.
  return std::move(outcome.result);
}

}  // namespace sdk
