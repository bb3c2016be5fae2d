#pragma once

#include <chrono>

class QCoreApplication;
class QNetworkAccessManager;

// The program's network ends with its event loop, while the application
// object still stands, in one order:
//   1. no request goes out any more (each fails with Cancelled at once);
//   2. every exchange in flight is aborted, on whatever thread it runs, and
//      its waiter unwinds with Cancelled (a write too: the program ends);
//      the exchanges' own threads end;
//   3. every reply left on a manager of the program's is aborted, then the
//      manager's connections and its network thread are closed.
// Nothing of the network is left to handle an event once the application
// object is gone: a manager destroyed later (its owner a static, a task
// that never resumed) has no thread and no connection left.
namespace network_exit {

// Ends the network when app's event loop ends (its aboutToQuit), and opens
// it for this application object.
void endWithLoopOf(QCoreApplication& app);

// The three steps, now.
void endAll();

bool hasEnded();

// A manager of the program's, ended with the others; it is forgotten when
// destroyed. Called on the interface thread.
void track(QNetworkAccessManager* manager);

// How long each exchange's own thread is waited for once aborted.
inline constexpr std::chrono::seconds kOwnThreadsBound{5};

} // namespace network_exit
