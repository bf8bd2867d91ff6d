// Drops a file onto an X window as a file manager does (the XDND protocol,
// version 5, with a text/uri-list of one file), so that tests can drop disk
// images onto kolvo's window on a virtual display.
// Usage: xdnd_drop WINDOW-ID FILE
// Exit status 0 once the window has taken the drop, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The False argument creates a missing atom, so a name no other client has used yet still yields a
// valid atom.
Atom Intern(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Format 32 makes Xlib read the payload as five longs, whatever their size on the host. The flush
// sends the message at once instead of leaving it in Xlib's buffer.
void SendClientMessage(Display* display, Window target, Atom type, const long (&data)[5]) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// "file://" and the path, each byte outside the plain set as %XX.
std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c) != nullptr) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "\r\n";
}

}  // namespace

// Plays the source side of a drag: it announces the file with enter and position, sends the drop
// once the target's status accepts it, serves the selection when asked, and succeeds on the
// finished message.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xdnd_drop WINDOW-ID FILE\n");
    return 2;
  }
  // Base 0 accepts the window ID in decimal or with a 0x prefix.
  const Window target = std::strtoul(argv[1], nullptr, 0);
  // A file URI needs an absolute path. If realpath fails, the argument is used as given, and free
  // accepts the null pointer.
  char* absolute = realpath(argv[2], nullptr);
  const std::string path = absolute != nullptr ? absolute : argv[2];
  std::free(absolute);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xdnd_drop: cannot open the display\n");
    return 1;
  }
  const Atom aware = Intern(display, "XdndAware"), enter = Intern(display, "XdndEnter");
  const Atom position = Intern(display, "XdndPosition"), status = Intern(display, "XdndStatus");
  const Atom drop = Intern(display, "XdndDrop"), finished = Intern(display, "XdndFinished");
  const Atom selection = Intern(display, "XdndSelection"), copy = Intern(display, "XdndActionCopy");
  const Atom uriList = Intern(display, "text/uri-list");

  // The target must say it takes drops.
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  // A missing property still returns Success, but with no items, hence the second test. Only its
  // presence counts; the version it holds is not compared.
  if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &actualType, &actualFormat, &items, &after,
                         &value) != Success ||
      items == 0) {
    std::fprintf(stderr, "xdnd_drop: window 0x%lx takes no drops (no XdndAware)\n", target);
    return 1;
  }
  XFree(value);

  // Our own window owns the dragged data.
  const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  // Ownership is taken before the first message, so a target that asks for the data early already
  // finds an owner.
  XSetSelectionOwner(display, selection, source, CurrentTime);

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, target, &attributes);
  int rootX = 0, rootY = 0;
  Window child = 0;
  // The position message carries root window coordinates, so the target's centre is translated
  // first.
  XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                        &rootX, &rootY, &child);

  // The top byte of the second long is the protocol version; its clear bit 0 says that the types
  // all fit in the three slots that follow.
  SendClientMessage(display, target, enter,
                    {static_cast<long>(source), 5L << 24, static_cast<long>(uriList), 0, 0});
  // x goes in the upper 16 bits and y in the lower: (100, 50) is sent as 0x640032.
  SendClientMessage(display, target, position,
                    {static_cast<long>(source), 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
                     static_cast<long>(copy)});

  const std::string data = FileUri(path);
  bool dropped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // XNextEvent would block on an empty queue and the deadline would go unchecked, so the loop
    // polls and sleeps 10 ms.
    if (XPending(display) == 0) {
      struct timespec pause {0, 10'000'000};
      nanosleep(&pause, nullptr);
      continue;
    }
    XEvent event{};
    XNextEvent(display, &event);
    // Bit 0 of the status is the target's consent. Once the drop is sent, further status messages
    // are ignored, so it goes out only once.
    if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
      if ((event.xclient.data.l[1] & 1) == 0) {
        std::fprintf(stderr, "xdnd_drop: the window refused the file\n");
        return 1;
      }
      SendClientMessage(display, target, drop, {static_cast<long>(source), 0, CurrentTime, 0, 0});
      dropped = true;
    } else if (event.type == SelectionRequest) {
      // The target asks for the file's name.
      const XSelectionRequestEvent& request = event.xselectionrequest;
      // The data must be in the requestor's property before the SelectionNotify below, which tells
      // the requestor to fetch it.
      XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.property = request.property;
      reply.xselection.time = request.time;
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      XCloseDisplay(display);
      return 0;
    }
  }
  std::fprintf(stderr, "xdnd_drop: the window did not finish the drop\n");
  XCloseDisplay(display);
  return 1;
}
