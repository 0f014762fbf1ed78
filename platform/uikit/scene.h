#pragma once
// The application's connected scenes: each has an activation state; a window scene
// also has windows and a key window.

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Application;
class Window;
class WindowScene;

enum class SceneActivationState { unattached, foregroundActive, foregroundInactive, background };

class Scene : public std::enable_shared_from_this<Scene> {
 public:
  explicit Scene(std::string identifier = {}) : identifier_(std::move(identifier)) {}
  virtual ~Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& identifier() const { return identifier_; }
  SceneActivationState activationState() const { return state_; }
  // Sets the state and stops following the application's state.
  void setActivationState(SceneActivationState state);
  // A scene follows the application (active → foreground active, inactive → foreground
  // inactive, background → background) until its state is set directly.
  bool followsApplicationState() const { return follows_; }
  void setFollowsApplicationState(bool follows) { follows_ = follows; }

  virtual WindowScene* asWindowScene() { return nullptr; }
  virtual const WindowScene* asWindowScene() const { return nullptr; }
  // The application the scene is connected to, or null.
  Application* application() const { return application_; }

 private:
  friend class Application;
  std::string identifier_;
  SceneActivationState state_ = SceneActivationState::unattached;
  bool follows_ = true;
  Application* application_ = nullptr;
};

// Where a window and its key status live (a window scene, or the application's windows
// without a scene).
struct KeyWindowSlot {
  std::weak_ptr<Window> key;
};

class WindowScene : public Scene {
 public:
  using Scene::Scene;
  WindowScene* asWindowScene() override { return this; }
  const WindowScene* asWindowScene() const override { return this; }

  // The application's live windows of this scene, by level, then order of showing.
  std::vector<std::shared_ptr<Window>> windows() const;
  // The scene's key window, or null.
  std::shared_ptr<Window> keyWindow() const { return slot_.key.lock(); }

 private:
  friend class Window;
  friend class Application;
  KeyWindowSlot slot_;
};

}  // namespace platform
