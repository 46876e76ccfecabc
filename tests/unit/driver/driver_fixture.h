// A driver attached to a fake scene, with the host's service object in place.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "driver/IZB.h"
#include "fake_api.h"
#include "frame_map.h"
#include "host_fakes.h"

class DriverTest : public ::testing::Test {
 protected:
  FakeApi host;
  FakeView view;
  // Stands in for the window widget: only its identity is used without GTK.
  char widgetStandIn = 0;
  IZB* driver = nullptr;

  GtkWidget* Widget() { return reinterpret_cast<GtkWidget*>(&widgetStandIn); }

  void SetUp() override {
    api = &host;
    driver = new IZB();
    driver->Attach(Widget(), &view.viewport, nullptr, 0);
  }
  void TearDown() override {
    if (driver != nullptr) driver->DeleteThis();
    api = nullptr;
    std::memset(static_cast<void*>(&ps), 0, sizeof ps);
  }

  // The driver's colour buffer as the raster state describes it.
  FrameView Buffer() const {
    return {driver->colorBuffer, driver->state.width, driver->state.height,
            driver->state.colorPitch, true};
  }
  size_t ColorBytes() const { return static_cast<size_t>(driver->colorSize); }
  bool PsIsState() const { return std::memcmp(&ps, &driver->state, sizeof ps) == 0; }
  static bool PsIsZero() {
    static const POLYGONstruct zero{};
    return std::memcmp(&ps, &zero, sizeof ps) == 0;
  }
};
