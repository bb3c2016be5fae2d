#pragma once

#include "engine/engine.h"

#include <memory>

namespace engine {

// Creates the engine on a project and the view of the given size. When the
// engine cannot run, engine() is null and the host gives up.
class TISKREL_ENGINE_EXPORT ViewController {
public:
    ViewController(int width, int height, const Project& project);
    ~ViewController();

    Engine* engine() const { return _engine.get(); }
    View* view() const { return _view; }

private:
    // The host re-parents the view into its window; whichever goes first deletes it.
    QPointer<View> _view;
    std::unique_ptr<Engine> _engine;
};

} // namespace engine
