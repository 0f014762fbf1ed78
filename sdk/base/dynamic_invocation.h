#pragma once
// Calling operations by name on classes looked up by name at run time: the service
// bridges reach the outside-service adapters this way, so a build without an adapter
// still works and simply has nothing to call.
//
// An adapter lists its operations once, under their selector names (one ":" per
// argument), as instance or class-level operations:
//
//   class FirebaseAdapter : public sdk::DynamicObject {
//    public:
//     static std::string version();
//     void logEvent(std::string name, platform::Json values);
//     static const sdk::DynamicClass& describe() {
//       static const sdk::DynamicClass cls("FirebaseAdapter", {
//           sdk::classMethod("version", &FirebaseAdapter::version),
//           sdk::method("logEvent:withValues:", &FirebaseAdapter::logEvent)});
//       return cls;
//     }
//     const sdk::DynamicClass& dynamicClass() const override { return describe(); }
//   };
//   env.shared<sdk::ClassRegistry>().registerClass(FirebaseAdapter::describe());
//
// and a caller does `sdk::invoke(*registry.find("FirebaseAdapter"), "version")`.
//
// Arguments and results are `InvokeValue`s: null, a plain value (Json: texts, numbers,
// booleans, lists, dictionaries), a callable object (DynamicObject), or any other C++
// value held by its exact type (a completion block as std::function, a rectangle).
// Parameters of the adapter's function are filled from them: Json as is; std::string
// from a text; bool and numbers from a number or boolean; std::optional<X> from null or
// an X; std::shared_ptr<T> from an object of class T; anything else from a held value of
// exactly that type. Null gives the parameter's empty value ("", 0, false, nullptr, an
// empty function). Results come back the same way: none for void, bool as a boolean, an
// integer as an integer, objects unchanged, any other type (a rectangle) held as a value.
//
// Log records (string-table format entries, arguments in brackets): level 7
// "invokeLogFormat" [class, selector] for every call; level 7
// "invokeNoSignatureLogFormat" [class, selector] when the target itself has no such
// operation and its class's instance operations are asked; level 1
// "invokeNoMethodLogFormat" [class, selector] when there is none to run;
// "invokeArgumentCountLogFormat" [class, selector, expected, given];
// "invokeArgumentTypeLogFormat" [class, selector, argument index] when an argument
// cannot fill its parameter; "invokeExceptionLogFormat" [class, selector, what] when the
// operation throws. Each of these failures returns nullopt.

#include <any>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/json.h"

namespace platform {
class Environment;
}

namespace sdk {

class DynamicClass;
class DynamicObject;

class InvokeValue {
 public:
  enum class Kind { null, json, object, held };

  InvokeValue() = default;
  InvokeValue(std::nullptr_t) {}
  // A Json null is the null value.
  InvokeValue(platform::Json value) {
    if (!value.is_null()) {
      kind_ = Kind::json;
      json_ = std::move(value);
    }
  }
  InvokeValue(const char* text) : InvokeValue(text ? platform::Json(text) : platform::Json()) {}
  InvokeValue(std::string text) : kind_(Kind::json), json_(std::move(text)) {}
  InvokeValue(std::string_view text) : kind_(Kind::json), json_(std::string(text)) {}
  template <class T>
    requires std::is_arithmetic_v<T>
  InvokeValue(T number) : kind_(Kind::json), json_(number) {}
  template <class T>
    requires std::is_base_of_v<DynamicObject, T>
  InvokeValue(std::shared_ptr<T> object) {
    if (object) {
      kind_ = Kind::object;
      object_ = std::move(object);
    }
  }
  template <class Signature>
  InvokeValue(std::function<Signature> block) {
    if (block) {
      kind_ = Kind::held;
      held_ = std::move(block);
    }
  }

  // Any other C++ value, held by its exact type.
  template <class T>
  static InvokeValue holding(T value) {
    InvokeValue v;
    v.kind_ = Kind::held;
    v.held_ = std::move(value);
    return v;
  }
  // A completion block: `InvokeValue::block<void(bool)>([](bool ok) {...})`.
  template <class Signature, class F>
  static InvokeValue block(F&& f) {
    return InvokeValue(std::function<Signature>(std::forward<F>(f)));
  }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::null; }
  // The plain value, or null when this is not one.
  const platform::Json* json() const { return kind_ == Kind::json ? &json_ : nullptr; }
  // The object, or null.
  const std::shared_ptr<DynamicObject>& object() const { return object_; }
  // The held value when it has exactly the type T, else null.
  template <class T>
  const T* held() const {
    return kind_ == Kind::held ? std::any_cast<T>(&held_) : nullptr;
  }

 private:
  Kind kind_ = Kind::null;
  platform::Json json_;
  std::shared_ptr<DynamicObject> object_;
  std::any held_;
};

// What running an operation gave: its result, or the index of the first argument that
// could not fill its parameter (kWrongTarget when the target is not of the operation's
// class).
struct CallOutcome {
  static constexpr std::size_t kWrongTarget = static_cast<std::size_t>(-1);
  bool ran = false;
  std::size_t badArgument = 0;
  InvokeValue result;
};

struct DynamicMethod {
  std::string selector;
  std::size_t arity = 0;
  bool classLevel = false;
  // `self` is null for a class-level operation.
  std::function<CallOutcome(DynamicObject* self, std::span<const InvokeValue> arguments)> call;
};

// A class that can be called by name: its name and its operations.
class DynamicClass {
 public:
  DynamicClass(std::string name, std::vector<DynamicMethod> methods);
  DynamicClass(const DynamicClass&) = delete;
  DynamicClass& operator=(const DynamicClass&) = delete;

  const std::string& name() const { return name_; }
  const DynamicMethod* classMethod(std::string_view selector) const;
  const DynamicMethod* instanceMethod(std::string_view selector) const;

 private:
  std::string name_;
  std::vector<DynamicMethod> methods_;
};

// An object whose operations can be called by name.
class DynamicObject {
 public:
  virtual ~DynamicObject() = default;
  virtual const DynamicClass& dynamicClass() const = 0;
  // The operation this object runs for `selector`: by default its class's instance
  // operation. An object that answers more (forwarding) overrides it.
  virtual const DynamicMethod* methodFor(std::string_view selector) const {
    return dynamicClass().instanceMethod(selector);
  }
};

// The classes that can be looked up by name (the platform's NSClassFromString), one
// registry per environment. Safe from any thread.
class ClassRegistry {
 public:
  static std::unique_ptr<ClassRegistry> create(platform::Environment&);

  // Registers `cls` under its name; false (and the first one stays) when the name is
  // taken. The class must outlive the registry (a function-local static does).
  bool registerClass(const DynamicClass& cls);
  bool unregisterClass(std::string_view name);
  // The class of that name, or null.
  const DynamicClass* find(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, const DynamicClass*, std::less<>> classes_;
};

// Whom a call goes to: a class (its class-level operations), an object, or nothing.
class InvokeTarget {
 public:
  InvokeTarget(std::nullptr_t) {}
  InvokeTarget(const DynamicClass& cls) : class_(&cls) {}
  // A class lookup's result; null is the empty target.
  InvokeTarget(const DynamicClass* cls) : class_(cls) {}
  template <class T>
    requires std::is_base_of_v<DynamicObject, T>
  InvokeTarget(std::shared_ptr<T> object) : object_(std::move(object)) {}
  // The object a value holds (e.g. what a class's "shared" returned); empty otherwise.
  InvokeTarget(const InvokeValue& value) : object_(value.object()) {}

  bool isNull() const { return !class_ && !object_; }
  bool isClass() const { return class_ != nullptr; }
  const DynamicClass* targetClass() const { return class_ ? class_ : object_ ? &object_->dynamicClass() : nullptr; }
  const std::shared_ptr<DynamicObject>& object() const { return object_; }

 private:
  const DynamicClass* class_ = nullptr;
  std::shared_ptr<DynamicObject> object_;
};

// Calls `selector` on `target` with the arguments (null arguments pass as null). The
// result: nullopt when the call did not run (no target, no such operation, a wrong
// argument count or kind, an exception), else the operation's result (null for void).
std::optional<InvokeValue> invoke(const InvokeTarget& target, std::string_view selector,
                                  std::vector<InvokeValue> arguments);

// Shortcuts taking up to six arguments: invoke(target, "a:b:", x, nullptr).
template <class... Args>
  requires(sizeof...(Args) <= 6 && !(std::is_same_v<std::decay_t<Args>, std::vector<InvokeValue>> || ...))
std::optional<InvokeValue> invoke(const InvokeTarget& target, std::string_view selector, Args&&... args) {
  return invoke(target, selector, std::vector<InvokeValue>{InvokeValue(std::forward<Args>(args))...});
}

// ---- Building method tables ---------------------------------------------------------

namespace invoke_detail {

[[noreturn]] void fatal(const std::string& message);
std::size_t selectorArity(std::string_view selector);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};
// std::shared_ptr<T> of a DynamicObject class T.
template <class T>
struct IsObjectPointer : std::false_type {};
template <class T>
struct IsObjectPointer<std::shared_ptr<T>> : std::is_base_of<DynamicObject, T> {
  using Inner = T;
};

// A number as the integer type P, kept within P's limits (NaN gives 0).
template <class P, class N>
P saturatedInteger(N number) {
  constexpr P lowest = std::numeric_limits<P>::min();
  constexpr P highest = std::numeric_limits<P>::max();
  if constexpr (std::is_floating_point_v<N>) {
    if (number != number) return 0;
    if (number <= static_cast<N>(lowest)) return lowest;
    if (number >= static_cast<N>(highest)) return highest;
    return static_cast<P>(number);
  } else {
    if (std::cmp_less(number, lowest)) return lowest;
    if (std::cmp_greater(number, highest)) return highest;
    return static_cast<P>(number);
  }
}

// Fills a parameter of type P from a value; nullopt when the value cannot.
template <class P>
std::optional<P> convertArgument(const InvokeValue& value) {
  using platform::Json;
  if constexpr (std::is_same_v<P, InvokeValue>) {
    return value;
  } else if constexpr (IsOptional<P>::value) {
    if (value.isNull()) return P(std::nullopt);
    auto inner = convertArgument<typename IsOptional<P>::Inner>(value);
    if (!inner) return std::nullopt;
    return P(std::move(*inner));
  } else if constexpr (std::is_same_v<P, Json>) {
    if (value.isNull()) return Json();
    if (const Json* json = value.json()) return *json;
    return std::nullopt;
  } else if constexpr (std::is_same_v<P, std::string>) {
    if (value.isNull()) return std::string();
    if (const Json* json = value.json(); json && json->is_string()) return json->get<std::string>();
    return std::nullopt;
  } else if constexpr (std::is_arithmetic_v<P>) {
    if (value.isNull()) return P{};
    const Json* json = value.json();
    if (!json) return std::nullopt;
    if (json->is_boolean()) return static_cast<P>(json->get<bool>());
    if constexpr (std::is_same_v<P, bool>) {
      if (json->is_number()) return json->get<double>() != 0.0;
    } else if constexpr (std::is_floating_point_v<P>) {
      if (json->is_number()) {
        double number = json->get<double>();
        if (number > static_cast<double>(std::numeric_limits<P>::max())) return std::numeric_limits<P>::infinity();
        if (number < static_cast<double>(std::numeric_limits<P>::lowest())) return -std::numeric_limits<P>::infinity();
        return static_cast<P>(number);
      }
    } else {
      if (json->is_number_float()) return saturatedInteger<P>(json->get<double>());
      if (json->is_number_unsigned()) return saturatedInteger<P>(json->get<std::uint64_t>());
      if (json->is_number_integer()) return saturatedInteger<P>(json->get<std::int64_t>());
    }
    return std::nullopt;
  } else if constexpr (IsObjectPointer<P>::value) {
    if (value.isNull()) return P();
    if (value.object()) {
      P object = std::dynamic_pointer_cast<typename IsObjectPointer<P>::Inner>(value.object());
      if (object) return object;
      return std::nullopt;
    }
    if (const P* held = value.template held<P>()) return *held;
    return std::nullopt;
  } else {
    if (value.isNull()) {
      if constexpr (std::is_default_constructible_v<P>) return P{};
      return std::nullopt;
    }
    if (const P* held = value.template held<P>()) return *held;
    return std::nullopt;
  }
}

template <class R>
InvokeValue toResult(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, InvokeValue>) {
    return std::forward<R>(result);
  } else if constexpr (IsOptional<T>::value) {
    if (!result) return InvokeValue();
    return toResult(std::move(*result));
  } else if constexpr (std::is_same_v<T, platform::Json> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, const char*> || std::is_arithmetic_v<T>) {
    return InvokeValue(std::forward<R>(result));
  } else if constexpr (IsObjectPointer<T>::value) {
    return InvokeValue(std::forward<R>(result));
  } else {
    return InvokeValue::holding(std::forward<R>(result));
  }
}

template <class P>
constexpr bool isSupportedParameter = !std::is_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>;

// Converts the arguments one at a time and calls `f` with them once all have converted;
// stops at the first that cannot fill its parameter.
template <class R, class F, class... Remaining>
struct Caller;

template <class R, class F>
struct Caller<R, F> {
  template <class... Done>
  static CallOutcome run(F& f, std::span<const InvokeValue>, Done&&... done) {
    CallOutcome outcome;
    outcome.ran = true;
    if constexpr (std::is_void_v<R>)
      f(std::forward<Done>(done)...);
    else
      outcome.result = toResult(f(std::forward<Done>(done)...));
    return outcome;
  }
};

template <class R, class F, class First, class... Rest>
struct Caller<R, F, First, Rest...> {
  template <class... Done>
  static CallOutcome run(F& f, std::span<const InvokeValue> arguments, Done&&... done) {
    constexpr std::size_t index = sizeof...(Done);
    std::optional<std::decay_t<First>> value = convertArgument<std::decay_t<First>>(arguments[index]);
    if (!value) {
      CallOutcome outcome;
      outcome.badArgument = index;
      return outcome;
    }
    return Caller<R, F, Rest...>::run(f, arguments, std::forward<Done>(done)..., std::move(*value));
  }
};

template <class R, class... A, class F>
CallOutcome callWith(F& f, std::span<const InvokeValue> arguments) {
  return Caller<R, F, A...>::run(f, arguments);
}

template <class R, class... A, class F>
DynamicMethod makeMethod(std::string selector, bool classLevel, F f) {
  static_assert((isSupportedParameter<A> && ...), "parameters are values or const references");
  if (selectorArity(selector) != sizeof...(A))
    fatal("the operation \"" + selector + "\" takes " + std::to_string(sizeof...(A)) +
          " arguments but its selector names " + std::to_string(selectorArity(selector)));
  DynamicMethod method;
  method.selector = std::move(selector);
  method.arity = sizeof...(A);
  method.classLevel = classLevel;
  method.call = [f = std::move(f)](DynamicObject* self, std::span<const InvokeValue> arguments) mutable {
    return f(self, arguments);
  };
  return method;
}

template <class C, class R, class... A, class Member>
DynamicMethod instanceMethod(std::string selector, Member member) {
  static_assert(std::is_base_of_v<DynamicObject, C>, "instance operations belong to a DynamicObject class");
  return makeMethod<R, A...>(std::move(selector), false,
                             [member](DynamicObject* self, std::span<const InvokeValue> arguments) {
                               C* target = dynamic_cast<C*>(self);
                               if (!target) {
                                 CallOutcome wrong;
                                 wrong.badArgument = CallOutcome::kWrongTarget;
                                 return wrong;
                               }
                               auto bound = [target, member](auto&&... args) -> R {
                                 return (target->*member)(std::forward<decltype(args)>(args)...);
                               };
                               return callWith<R, A...>(bound, arguments);
                             });
}

template <class R, class... A>
DynamicMethod staticMethod(std::string selector, std::function<R(A...)> fn) {
  return makeMethod<R, A...>(std::move(selector), true,
                             [fn = std::move(fn)](DynamicObject*, std::span<const InvokeValue> arguments) mutable {
                               return callWith<R, A...>(fn, arguments);
                             });
}

}  // namespace invoke_detail

// An instance operation: method("logEvent:withValues:", &Adapter::logEvent).
template <class C, class R, class... A>
DynamicMethod method(std::string selector, R (C::*member)(A...)) {
  return invoke_detail::instanceMethod<C, R, A...>(std::move(selector), member);
}
template <class C, class R, class... A>
DynamicMethod method(std::string selector, R (C::*member)(A...) const) {
  return invoke_detail::instanceMethod<C, R, A...>(std::move(selector), member);
}

// A class-level operation: a function or any callable (a lambda, std::function).
template <class F>
DynamicMethod classMethod(std::string selector, F callable) {
  return invoke_detail::staticMethod(std::move(selector), std::function(std::move(callable)));
}

}  // namespace sdk
