#include "engine/view_controller.h"

namespace engine {

ViewController::ViewController(int width, int height, const Project& project)
    : _view(new View), _engine(std::make_unique<Engine>(project))
{
    _view->resize(width, height);
    _engine->attachView(_view);
    if (!_engine->run())
        _engine.reset();
}

ViewController::~ViewController()
{
    // The engine goes first: nothing may reach the view once it is being torn down.
    _engine.reset();
    delete _view.data();
}

} // namespace engine
