// The entry function and the driver's slots with arbitrary integer arguments, as
// a host might send them in any order: entry messages, up to three drivers
// created, sized, activated and released in any interleaving, parameters,
// capabilities, information, driver data, settings, depth offsets, clears, fog
// and captures. Allocations above 32 MB fail, as they would under an
// address-space limit, so that sizes the driver accepts but cannot have take the
// failure path. After every call, the active raster state and every driver's
// buffers must be as large as their layout says (the sanitizer catches a stale
// or short buffer), and every address the driver hands out must be writable.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/IZB.h"
#include "fake_api.h"
#include "fuzz_input.h"
#include "host_fakes.h"

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace {

constexpr uint32_t kMessages[] = {0x1001, 0x1002, 0x1010, 0x1020, 0x1021, 0x10002};

bool TakesPointer(uint32_t message) {
  return message == 0x1001 || message == 0x1020 || message == 0x1021 || message == 0x10002;
}

void Touch(volatile uint8_t* p) { *p = *p; }

// The active frame and every driver's buffers hold what their layout says.
void CheckBuffers(const std::vector<IZB*>& drivers) {
  if (ps.colorBits != nullptr && ps.height > 0) {
    FUZZ_CHECK(ps.zBits != nullptr, "an active colour buffer without depth");
    Touch(ps.colorBits);
    Touch(ps.colorBits + static_cast<size_t>(ps.colorPitch) * ps.height - 1);
    Touch(reinterpret_cast<uint8_t*>(ps.zBits));
    Touch(reinterpret_cast<uint8_t*>(ps.zBits) + static_cast<size_t>(ps.zPitch) * ps.height - 1);
    FUZZ_CHECK(ps.clipRight == ps.width - 1 && ps.clipBottom == ps.height - 1,
               "drawable area %d x %d for a %d x %d frame", ps.clipRight + 1, ps.clipBottom + 1,
               ps.width, ps.height);
  }
  for (IZB* d : drivers) {
    FUZZ_CHECK((d->colorBuffer == nullptr) == (d->zBuffer == nullptr),
               "a driver holds one buffer without the other");
    if (d->colorBuffer == nullptr) continue;
    Touch(d->colorBuffer + d->colorSize - 1);
    Touch(reinterpret_cast<uint8_t*>(d->zBuffer) + 4 * static_cast<size_t>(d->zCells) - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  FakeApi host;
  host.settings["Render\\ZB\\Use2Thread"] = in.Any<int32_t>();
  FakeView view;
  view.camera.depthScale = in.Double(1e9);
  view.camera.depthOffset = in.Double(1e9);
  view.camera.nearDistance = in.Double(100);
  view.camera.farDistance = in.Double(1000);
  view.scene.settingsRecord.flags = in.Any<uint32_t>();
  for (uint32_t& c : view.scene.colors.entry) c = in.Bool() ? 0 : in.Any<uint32_t>();
  view.scene.outputScale = in.Float(4.0f);

  // FUZZ_TRACE=1 prints the calls, for reading a crash input.
  static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
  std::vector<IZB*> drivers;
  wchar_t text[256];
  float width = 0.0f;

  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const int op = in.In(0, 20);
    if (op == 0) {
      uint32_t message = in.Bool() ? kMessages[in.In(0, 5)] : in.Any<uint32_t>();
      intptr_t p1 = in.Any<intptr_t>(), p2 = in.Any<intptr_t>();
      std::string name;
      if (TakesPointer(message)) {
        const bool none = in.In(0, 7) == 0;
        switch (message) {
          case 0x1001: p1 = none ? 0 : reinterpret_cast<intptr_t>(&host); break;
          case 0x1020:
          case 0x1021: p1 = none ? 0 : reinterpret_cast<intptr_t>(text); break;
          default: {
            static const char* const kNames[] = {"Veltrascope (Z Buffer)", "VELTRASCOPE (z buffer)",
                                                 "Veltrascope (Z Buffer) ", ""};
            name = in.Bool() ? kNames[in.In(0, 3)] : std::string(in.In<size_t>(0, 30), 'x');
            p1 = none ? 0 : reinterpret_cast<intptr_t>(name.c_str());
          }
        }
      }
      const intptr_t result = W5DLLFunc(message, p1, p2);
      if (trace) std::fprintf(stderr, "message %#x -> %ld\n", message, static_cast<long>(result));
      if (message == 0x10002 && result != 0) {
        IZB* created = static_cast<IZB*>(reinterpret_cast<DRIVER3D*>(result));
        if (drivers.size() < 3)
          drivers.push_back(created);
        else
          created->Release();
      }
      continue;
    }
    if (drivers.empty()) {
      // Without a driver, the host makes one itself.
      drivers.push_back(new IZB());
      continue;
    }
    const size_t which = in.In<size_t>(0, drivers.size() - 1);
    IZB* d = drivers[which];
    if (trace)
      std::fprintf(stderr, "op %d on driver %zu of %zu; ps %d x %d colour %p depth %p\n", op, which,
                   drivers.size(), ps.width, ps.height, static_cast<void*>(ps.colorBits),
                   static_cast<void*>(ps.zBits));
    switch (op) {
      case 1:
        d->Release();
        drivers.erase(drivers.begin() + static_cast<std::ptrdiff_t>(which));
        break;
      case 2:
        d->Attach(nullptr, in.Bool() ? &view.viewport : nullptr, nullptr, in.Any<unsigned>());
        break;
      case 3: {
        // Sizes near the frame, around the 32-bit limits of the buffers, or anything.
        int w, h;
        switch (in.In(0, 2)) {
          case 0: w = in.In(-2, 300), h = in.In(-2, 300); break;
          case 1: w = in.In(1 << 14, 1 << 17), h = in.In(1, 1 << 15); break;
          default: w = in.Any<int>(), h = in.Any<int>();
        }
        if (trace) std::fprintf(stderr, "  SetSize(%d, %d)\n", w, h);
        d->SetSize(w, h);
        break;
      }
      case 4:
        d->RenderPhase(static_cast<RPHASE>(in.Bool() ? in.In(0, 7) : in.Any<int32_t>()));
        break;
      case 5:
        d->Clear(in.Any<uint32_t>());
        break;
      case 6: {
        const int code = in.Bool() ? in.In(1000, 1004) : in.Any<int>();
        const auto type = static_cast<w5_VALUETYPE>(in.Bool() ? in.In(1, 4) : in.Any<int32_t>());
        width = in.Float(50.0f);
        uintptr_t value = in.Any<uintptr_t>();
        // A float pointer is an address: the host's own, or none.
        if (type == w5_VALUE_FLOAT_PTR) value = in.Bool() ? reinterpret_cast<uintptr_t>(&width) : 0;
        if (in.Bool())
          d->SetParam(code, value, type);
        else
          d->GetParam(code, value, type);
        break;
      }
      case 7:
        d->GetCaps(in.Bool() ? in.In(0, 30) : in.Any<int>());
        break;
      case 8:
        d->GetInfo(in.Bool() ? text : nullptr, in.Bool() ? in.In(0, 12) : in.Any<int>());
        FUZZ_CHECK(wcsnlen(text, 256) < 256, "an information string ran past its buffer");
        break;
      case 9: {
        const int code = in.Bool() ? in.In(99, 110) : in.Any<int>();
        const uintptr_t arg = in.Bool() ? in.In<uintptr_t>(0, 400) : in.Any<uintptr_t>();
        const intptr_t result = d->GetDriverData(code, arg);
        if (result != 0 && (code == 102 || code == 104 || code == 107)) {
          // An address handed out is the start of a whole row of the buffer.
          uint8_t* row = reinterpret_cast<uint8_t*>(result);
          const size_t bytes = code == 102 ? d->state.colorPitch : d->state.zPitch;
          Touch(row);
          Touch(row + bytes - 1);
        }
        break;
      }
      case 10:
        d->Notify(static_cast<DNOTIFY>(in.Bool() ? 4 : in.Any<int32_t>()), in.Any<unsigned>());
        host.settings["Render\\ZB\\Use2Thread"] = in.Any<int32_t>();
        break;
      case 11:
        d->OffsetZ(in.Any<int>());
        break;
      case 12:
        d->SetPos(in.Any<int>(), in.Any<int>());
        break;
      case 13: {
        MATRIX3D m;
        for (double& e : m.m) e = in.Double(10);
        d->SetMatrix(in.Bool() ? &m : nullptr);
        break;
      }
      case 14: {
        FakeCapture capture(in.In(0, 300), in.In(0, 300));
        d->GetImage(&capture);
        break;
      }
      case 15:
        d->GetShift();
        break;
      case 16:
        d->ApplyFog(in.Any<uint32_t>());
        break;
      case 17: {
        // A polygon drawn through the active state, as a painter would.
        RVertex v[3]{};
        RVertex* p[3] = {&v[0], &v[1], &v[2]};
        for (RVertex& x : v) {
          x.x = in.Coordinate(ps.width);
          x.y = in.Coordinate(ps.height);
          x.z = in.Any<int32_t>();
        }
        ps.vertices = p;
        ps.vertexCount = 3;
        DrawPolygon(3, in.In(0, 3));
        ps.vertices = nullptr;
        break;
      }
      case 18: {
        RVert a{in.Coordinate(ps.width), in.Coordinate(ps.height), in.Any<int32_t>(), 0};
        RVert b{in.Coordinate(ps.width), in.Coordinate(ps.height), in.Any<int32_t>(), 0};
        d->lineProc(&a, &b, RColor{1, 2, 3});
        break;
      }
      case 19:
        d->ClearZBuffer();
        break;
      default:
        d->AddRef();
        d->Release();
        break;
    }
    CheckBuffers(drivers);
  }
  for (IZB* d : drivers) d->Release();
  W5DLLFunc(0x1002, 0, 0);
  api = nullptr;
  std::memset(static_cast<void*>(&ps), 0, sizeof ps);
  return 0;
}
