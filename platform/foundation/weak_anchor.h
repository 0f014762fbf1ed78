#pragma once
// Delivers results through a weak handle: an object holds a WeakAnchor as a member and
// hands out callbacks bound to it; once the object (and so the anchor) is gone, those
// callbacks do nothing, so no callback ever reaches a destroyed `this`.
//
// The one habit for callback lifetime, here and in the SDK: all logic runs on one
// sequence (the main queue); a result is delivered once, on that sequence, through a
// weak handle (a callback bound to the owner's anchor), never through a raw `this`
// captured by a callback that may outlive it, and never through a strong capture that
// keeps the owner alive for the callback's sake. Timers are members (platform::Timer),
// so destroying the owner cancels them; delayed work that its owner can outlive is a
// one-shot timer held as a member (RunLoop::scheduleTimer), not RunLoop::after, whose
// tasks cannot be cancelled and suit only work that owns everything it touches.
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
