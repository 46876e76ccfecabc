// The scene benchmark: S1 (small Gouraud triangles), S2 (full-screen flat fills,
// both depth orders), S3 (a grid of textured Gouraud triangles, modulated), S4 (the
// flat fills translucent) and S5 (one-pixel lines), drawn
// through this driver's rasterizer in this process and through Mesa's OSMesa in two
// child processes of this program, llvmpipe on one thread and softpipe (a process
// can hold only one Gallium driver). The renderers take turns scene by scene within
// each round, because this machine's speed drifts over a minute; each figure is the
// best, over the rounds, of the median frame time of a round.
//
//   bench_scenes [--rounds N] [--frames F]     defaults 5 and 5
//   bench_scenes --quick                       one round of one frame, to show it works
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scenes/driver_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kScenes[] = {"S1",
                               "S2_front_to_back",
                               "S2_back_to_front",
                               "S3",
                               "S4_front_to_back",
                               "S4_back_to_front",
                               "S5"};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// ---------------------------------------------------------------------------
// This driver, in this process.

class DriverRenderer {
 public:
  DriverRenderer() : frame_(scenes::kWidth, scenes::kHeight) {}

  // Frame times in milliseconds; the clear is outside the timing.
  std::vector<double> Run(const std::string& scene, int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      frame_.Install();
      frame_.Clear();
      const auto t0 = Clock::now();
      Draw(scene);
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

  // The scalar loop of the depth test and three byte stores (S2 only).
  std::vector<double> RunControl(bool frontToBack, int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      frame_.Clear();
      const auto t0 = Clock::now();
      control_.Draw(frame_, frontToBack);
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

 private:
  void Draw(const std::string& scene) {
    if (scene == "S1")
      triangles_.Draw();
    else if (scene == "S2_front_to_back")
      layers_.Draw(true, false);
    else if (scene == "S2_back_to_front")
      layers_.Draw(false, false);
    else if (scene == "S3")
      grid_.Draw();
    else if (scene == "S4_front_to_back")
      layers_.Draw(true, true);
    else if (scene == "S4_back_to_front")
      layers_.Draw(false, true);
    else if (scene == "S5")
      lines_.Draw();
  }

  scenes::DriverFrame frame_;
  scenes::DriverSmallTriangles triangles_;
  scenes::DriverLayers layers_;
  scenes::DriverTexturedGrid grid_;
  scenes::DriverLines lines_;
  scenes::ScalarControl control_;
};

// ---------------------------------------------------------------------------
// The OSMesa peer, in a child process: reads "scene frames" lines, answers with
// the frame times.

class MesaScenes {
 public:
  MesaScenes() : buffer_(size_t(scenes::kWidth) * scenes::kHeight * 4) {
    ctx_ = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx_ || !OSMesaMakeCurrent(ctx_, buffer_.data(), GL_UNSIGNED_BYTE, scenes::kWidth,
                                    scenes::kHeight)) {
      std::fprintf(stderr, "OSMesa context failed\n");
      std::exit(2);
    }
    glViewport(0, 0, scenes::kWidth, scenes::kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, scenes::kWidth, scenes::kHeight, 0, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_DITHER);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    scenes::SmallTriangles s = scenes::MakeSmallTriangles();
    small_ = std::move(s.vertices);
    indices_ = std::move(s.indices);
    const scenes::Layers l = scenes::MakeLayers();
    for (int order = 0; order < 2; ++order)
      for (int alpha = 0; alpha < 2; ++alpha)
        for (int i = 0; i < 16; ++i) {
          const int k = order == 0 ? i : 15 - i;
          const float W = scenes::kWidth, H = scenes::kHeight;
          const float xs[6] = {0, W, W, 0, W, 0}, ys[6] = {0, 0, H, 0, H, H};
          for (int c = 0; c < 6; ++c)
            layers_[order][alpha].push_back(scenes::Vertex{
                xs[c], ys[c], l.d[k], l.r[k], l.g[k], l.b[k], uint8_t(alpha ? 128 : 255)});
        }
    scenes::TexturedGrid g = scenes::MakeTexturedGrid();
    grid_ = std::move(g.vertices);
    gridUv_ = std::move(g.uv);
    gridIndices_ = std::move(g.indices);
    // The grid's texture: RGB8, row t = 0 first, nearest, repeating, modulated by
    // the interpolated colour, no mipmaps.
    std::vector<uint8_t> rgb(size_t{3} * scenes::kTextureSize * scenes::kTextureSize);
    for (int t = 0; t < scenes::kTextureSize; ++t)
      for (int s = 0; s < scenes::kTextureSize; ++s) {
        uint8_t* p = rgb.data() + (size_t(t) * scenes::kTextureSize + s) * 3;
        scenes::GridTexel(s, t, p[0], p[1], p[2]);
      }
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, scenes::kTextureSize, scenes::kTextureSize, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, rgb.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const auto& line : scenes::MakeLines()) {
      lines_.push_back(line.a);
      lines_.push_back(line.b);
    }
  }
  ~MesaScenes() { OSMesaDestroyContext(ctx_); }

  std::vector<double> Run(const std::string& scene, int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glFinish();
      const auto t0 = Clock::now();
      Draw(scene);
      glFinish();
      const auto t1 = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return ms;
  }

 private:
  static void Arrays(const scenes::Vertex* v) {
    glVertexPointer(3, GL_FLOAT, sizeof(scenes::Vertex), &v->x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(scenes::Vertex), &v->r);
  }
  void Draw(const std::string& scene) {
    glDisable(GL_BLEND);
    if (scene == "S3") {
      glShadeModel(GL_SMOOTH);
      glEnable(GL_TEXTURE_2D);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      Arrays(grid_.data());
      glTexCoordPointer(2, GL_FLOAT, 0, gridUv_.data());
      glDrawElements(GL_TRIANGLES, GLsizei(gridIndices_.size()), GL_UNSIGNED_INT,
                     gridIndices_.data());
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisable(GL_TEXTURE_2D);
    } else if (scene == "S1") {
      glShadeModel(GL_SMOOTH);
      Arrays(small_.data());
      glDrawElements(GL_TRIANGLES, GLsizei(indices_.size()), GL_UNSIGNED_INT, indices_.data());
    } else if (scene == "S5") {
      glShadeModel(GL_SMOOTH);
      Arrays(lines_.data());
      glDrawArrays(GL_LINES, 0, GLsizei(lines_.size()));
    } else {
      const bool translucent = scene[1] == '4';
      const int order = scene.find("front_to_back") != std::string::npos ? 0 : 1;
      glShadeModel(GL_FLAT);
      if (translucent) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      }
      Arrays(layers_[order][translucent].data());
      glDrawArrays(GL_TRIANGLES, 0, 96);
    }
  }

  OSMesaContext ctx_;
  std::vector<uint8_t> buffer_;
  std::vector<scenes::Vertex> small_, lines_, grid_;
  std::vector<float> gridUv_;
  std::vector<uint32_t> indices_, gridIndices_;
  GLuint texture_ = 0;
  std::vector<scenes::Vertex> layers_[2][2];
};

int PeerMain() {
  MesaScenes mesa;
  char scene[64];
  int frames;
  while (std::scanf("%63s %d", scene, &frames) == 2) {
    for (double t : mesa.Run(scene, frames)) std::printf("%.6f ", t);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

// A child process running the peer with one Gallium driver.
class Peer {
 public:
  Peer(const char* self, const char* driver) : name_(driver) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[0]);
      close(to[1]);
      close(from[0]);
      close(from[1]);
      setenv("GALLIUM_DRIVER", driver, 1);
      setenv("LP_NUM_THREADS", "0", 1);
      execl(self, self, "--peer", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    out_ = fdopen(to[1], "w");
    in_ = fdopen(from[0], "r");
  }
  ~Peer() {
    std::fclose(out_);
    std::fclose(in_);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

  std::vector<double> Run(const std::string& scene, int frames) {
    std::fprintf(out_, "%s %d\n", scene.c_str(), frames);
    std::fflush(out_);
    std::vector<double> ms(frames);
    for (double& t : ms)
      if (std::fscanf(in_, "%lf", &t) != 1) {
        std::fprintf(stderr, "the %s peer stopped answering\n", name_.c_str());
        std::exit(2);
      }
    return ms;
  }

 private:
  std::string name_;
  pid_t pid_;
  FILE* out_;
  FILE* in_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return PeerMain();
  int rounds = 5, frames = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) rounds = frames = 1;
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;

  DriverRenderer driver;
  Peer llvmpipe(self, "llvmpipe"), softpipe(self, "softpipe");
  std::map<std::string, std::map<std::string, double>> best;
  auto keep = [&](const std::string& scene, const std::string& who, std::vector<double> ms) {
    const double m = Median(std::move(ms));
    auto it = best[scene].find(who);
    if (it == best[scene].end() || m < it->second) best[scene][who] = m;
  };
  // One frame of each scene first, untimed: llvmpipe compiles its shaders then, and
  // every renderer's buffers and scene data are touched once.
  for (const char* scene : kScenes) {
    driver.Run(scene, 1);
    llvmpipe.Run(scene, 1);
  }
  for (int r = 0; r < rounds; ++r) {
    for (const char* scene : kScenes) {
      keep(scene, "drvSOFT", driver.Run(scene, frames));
      keep(scene, "llvmpipe", llvmpipe.Run(scene, frames));
      // softpipe is slow: the median of three frames at most, and one of its
      // lines, which take seconds.
      keep(scene, "softpipe", softpipe.Run(scene, std::strcmp(scene, "S5") ? std::min(frames, 3) : 1));
    }
    keep("S2_front_to_back", "control", driver.RunControl(true, frames));
    keep("S2_back_to_front", "control", driver.RunControl(false, frames));
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }

  std::printf("best of %d rounds of the median of %d frames, milliseconds per frame\n", rounds,
              frames);
  std::printf("%-18s %10s %10s %10s %10s   %9s %9s\n", "scene", "drvSOFT", "llvmpipe", "softpipe",
              "control", "llvmpipe/", "softpipe/");
  for (const char* scene : kScenes) {
    auto& b = best[scene];
    const double ours = b["drvSOFT"];
    char control[16] = "-";
    if (b.count("control")) std::snprintf(control, sizeof control, "%.2f", b["control"]);
    std::printf("%-18s %10.2f %10.2f %10.2f %10s   %8.2fx %8.2fx\n", scene, ours, b["llvmpipe"],
                b["softpipe"], control, b["llvmpipe"] / ours, b["softpipe"] / ours);
  }
  return 0;
}
