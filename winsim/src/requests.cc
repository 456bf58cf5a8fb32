// How bytes move between a port, its far side and the overlapped requests
// pending on it, and how a request completes.
//
// A write hands its bytes to the driver's transmit buffer, which takes them
// all at once unless the far side is held back or the test asked for pieces.
// A null-modem cable carries the transmit buffer straight to the other port's
// receive buffer; a single port keeps it for the test to take. Reads take from
// the receive buffer in the order they were issued: under the time-outs that
// return at once a read completes with what is there, even nothing; under
// any other time-outs it waits for its full count (the only other setting the
// addon uses is all zero, which means exactly that).
#include <algorithm>
#include <map>
#include <vector>

#include "devices.h"
#include "io_state.h"
#include "winsim/control.h"

namespace winsim {
namespace {

int pending_requests = 0;

// The stand-in's own encoding of OVERLAPPED.Internal: STATUS_PENDING while
// in flight, then 0 or the Windows error code with a mark that keeps it
// apart from STATUS_PENDING.
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kFailedMark = 0xE0000000u;

void Deliver(Request& request, DWORD code) {
  if (request.issuer->ended) {
    // The thread that issued it has ended with the request in flight: nobody
    // can run its routine or wait for it any more, and its OVERLAPPED may be
    // freed. Leave both alone, and the request counted, so the leak check
    // sees it.
    return;
  }
  request.overlapped->Internal = code == 0 ? 0 : (kFailedMark | code);
  request.overlapped->InternalHigh = request.done;
  if (request.routine) {
    request.issuer->apcs.push_back(
        {request.routine, code, request.done, request.overlapped});
  } else {
    if (request.event) request.event->signalled = true;
    CountRequest(-1);
  }
}

// Completes, with `code`, every request of `device` that `match` picks.
template <typename Match>
int EndWhere(Device& device, Match match, DWORD code) {
  int ended = 0;
  for (auto it = device.requests.begin(); it != device.requests.end();) {
    if (match(**it)) {
      Deliver(**it, code);
      it = device.requests.erase(it);
      ++ended;
    } else {
      ++it;
    }
  }
  if (ended) Changed().notify_all();
  return ended;
}

void TakeWrites(Device& device) {
  if (device.held) return;
  for (auto it = device.requests.begin(); it != device.requests.end();) {
    Request& request = **it;
    if (request.op != Request::Op::kWrite) {
      ++it;
      continue;
    }
    DWORD take = request.count - request.done;
    if (!device.pieces.empty()) {
      take = std::min(take, device.pieces.front());
      device.pieces.pop_front();
    }
    const uint8_t* from = request.data + request.done;
    device.transmitted.insert(device.transmitted.end(), from, from + take);
    request.done += take;
    Deliver(request, ERROR_SUCCESS);
    it = device.requests.erase(it);
  }
}

void FillReads(Device& device) {
  for (auto it = device.requests.begin(); it != device.requests.end();) {
    Request& request = **it;
    if (request.op != Request::Op::kRead) {
      ++it;
      continue;
    }
    // The oldest read holds the line: nothing overtakes it.
    if (request.deferred) return;
    size_t take = std::min<size_t>(device.received.size(), request.count - request.done);
    std::copy_n(device.received.begin(), take, request.data + request.done);
    device.received.erase(device.received.begin(), device.received.begin() + take);
    request.done += static_cast<DWORD>(take);
    if (request.done < request.count && !request.immediate) return;
    Deliver(request, ERROR_SUCCESS);
    it = device.requests.erase(it);
  }
}

}  // namespace

void CountRequest(int delta) { pending_requests += delta; }
int PendingCount() { return pending_requests; }

void Pump(Device& first) {
  std::vector<Device*> work{&first};
  while (!work.empty()) {
    Device& device = *work.back();
    work.pop_back();
    TakeWrites(device);
    std::shared_ptr<Device> peer = device.peer.lock();
    if (peer && !device.held && !device.transmitted.empty()) {
      Receive(*peer, device.transmitted);
      device.transmitted.clear();
      work.push_back(peer.get());
    }
    FillReads(device);
  }
  Changed().notify_all();
}

void AbortRequests(Device& device, bool writes, bool reads) {
  EndWhere(
      device,
      [&](const Request& request) {
        return request.op == Request::Op::kWrite ? writes : reads;
      },
      ERROR_OPERATION_ABORTED);
}

void EndRequests(Device& device, DWORD code) {
  EndWhere(
      device, [](const Request&) { return true; }, code);
}

// Cancels requests of `port`: all of them, or only the one on `overlapped`.
int CancelRequests(const PortHandle& port, LPOVERLAPPED overlapped) {
  return EndWhere(
      *port.device,
      [&](const Request& request) {
        return request.port == &port &&
               (overlapped == nullptr || request.overlapped == overlapped);
      },
      ERROR_OPERATION_ABORTED);
}

ULONG_PTR PendingStatus() { return kStatusPending; }
DWORD CodeOf(ULONG_PTR internal) { return static_cast<DWORD>(internal & ~kFailedMark); }

namespace control {
namespace {

template <typename Change>
bool ChangeDevice(const std::string& name, Change change) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return false;
  change(*device);
  Pump(*device);
  return true;
}

}  // namespace

bool HoldPeer(const std::string& name, bool hold) {
  return ChangeDevice(name, [&](Device& device) { device.held = hold; });
}

bool WritePieces(const std::string& name, const std::vector<DWORD>& pieces) {
  return ChangeDevice(
      name, [&](Device& device) { device.pieces.assign(pieces.begin(), pieces.end()); });
}

bool DeferReads(const std::string& name, bool defer) {
  return ChangeDevice(name, [&](Device& device) { device.deferReads = defer; });
}

}  // namespace control
}  // namespace winsim
