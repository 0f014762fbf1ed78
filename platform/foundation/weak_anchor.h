#pragma once
// Delivers results through a weak handle: an object holds a WeakAnchor as a member and
// hands out callbacks bound to it; once the object (and so the anchor) is gone, those
// callbacks do nothing, so no callback ever reaches a destroyed `this`.
//
// Thread rules: the anchor is destroyed (or invalidated) on the loop's thread, and the
// bound callbacks must run on that thread too (post them to the main queue); the check
// and the call are then never torn apart by the owner's destruction. alive() tokens may be
// copied and checked anywhere, but a true answer off that thread can be stale at once.

#include <memory>
#include <utility>

namespace platform {

class WeakAnchor {
 public:
  WeakAnchor() : token_(std::make_shared<Token>()) {}
  // Fixed to its owner: copying or moving an owner must not share or steal its anchor.
  WeakAnchor(const WeakAnchor&) = delete;
  WeakAnchor& operator=(const WeakAnchor&) = delete;

  // A token that expires when the anchor is destroyed or invalidated.
  std::weak_ptr<const void> alive() const { return token_; }

  // `fn` wrapped so that calling it does nothing once the anchor is gone. The result
  // returns void and takes whatever arguments `fn` takes.
  template <class F>
  auto bind(F fn) const {
    return [alive = alive(), fn = std::move(fn)](auto&&... args) mutable {
      if (alive.expired()) return;
      fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Makes every callback bound so far do nothing (later binds work again).
  void invalidate() { token_ = std::make_shared<Token>(); }

 private:
  struct Token {};
  std::shared_ptr<const Token> token_;
};

}  // namespace platform
