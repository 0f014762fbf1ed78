/*
 * Pins a scene's activation state, and finds a window scene's windows by filtering the
 * application's list, which keeps that list's order; without an application the result is empty.
 */
#include "platform/uikit/scene.h"

#include "platform/uikit/application.h"
#include "platform/uikit/window.h"

namespace platform {

void Scene::setActivationState(SceneActivationState state) {
  state_ = state;
  follows_ = false;
}

std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  if (!application()) return out;
  for (auto& w : application()->windows())
    if (w->windowScene().get() == this) out.push_back(w);
  return out;
}

}  // namespace platform
