// Where the windowed client runs: a desktop process, or a page in a browser. The client's loop,
// options, folders and page life go through here, so the client itself has one body for both.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sk::host {

// True in a page.
bool InPage();

// This run's options: argv on the desktop. In a page, the query string as options:
// "?seed=3&test-arena&backend-url=http://h:8080" gives "--seed 3 --test-arena --backend-url
// http://h:8080" (each value decoded from its URL form).
std::vector<std::string> Arguments(int argc, char** argv);

// Calls `frame` once per shown frame until it returns false, then `done`. On the desktop this
// returns after `done`. In a page the browser's animation frame calls it, and this returns at
// once, never to the caller's stack again: keep everything the frames use off the stack.
void RunFrames(std::function<bool()> frame, std::function<void()> done);

// The folder whose files last (the key-value store, the embedded backend's database) and the
// cache folder (the navigation meshes). Page: folders on the browser's persistent storage.
// Empty with `error` set when there is none.
std::string DataFolder(std::string* error);
std::string CacheFolder();

// Called with true when the page is hidden (another tab, the phone's home screen), false when it
// shows again. Never called on the desktop, where the window stays as it is.
void OnHidden(std::function<void(bool hidden)> handler);

// Asks the player for a text (a name field tapped); `answer` gets it, later, or is not called when
// the player cancels or the host has no way to ask. Page: a text field over the game, which brings
// up a phone's keyboard. Desktop: not yet (false).
bool AskText(const std::string& title, const std::string& current, const std::function<void(std::string)>& answer);

// A page draws at most `ratio` window pixels per CSS pixel (the browser's devicePixelRatio, when
// lower, stands); the canvas takes the new size at once. No-op on the desktop.
void CapPixelRatio(float ratio);

// What the page shows of the run to its own script (tests, benchmarks, the loading cover):
// window.skirmish[key] = value (JSON). No-op on the desktop.
void Report(const std::string& key, const std::string& jsonValue);

}  // namespace sk::host
