/*
 * Computes the icon's pixels one by one from two distances: to the rounded square's edge, which
 * sets the opacity, and to the nearer stroke of the letter, which mixes violet with white.
 */
#include "manifest/icon.h"

#include <algorithm>
#include <cmath>

namespace vorpin {

// Drawn rather than stored: a rounded violet square with a white "V", anti-aliased
// by coverage so it stays crisp at tray size.
std::vector<uint8_t> default_window_icon() {
  constexpr int n = 32;
  std::vector<uint8_t> px(n * n * 4);
  // Projects the point on the segment and clamps the position to its ends, which gives the strokes
  // round caps.
  auto dist_to_segment = [](double px_, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = ((px_ - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double cx = ax + t * dx - px_, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
  };
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      double fx = x + 0.5, fy = y + 0.5;
      // Rounded square of radius 7.
      double qx = std::fabs(fx - 16) - 9, qy = std::fabs(fy - 16) - 9;
      // Signed distance to the edge, negative inside: -16 at the centre, about 2.2 at the corner
      // pixel, which therefore becomes fully transparent.
      double outside = std::hypot(std::fmax(qx, 0), std::fmax(qy, 0)) + std::fmin(std::fmax(qx, qy), 0) - 7;
      double fill = std::clamp(0.5 - outside, 0.0, 1.0);
      double v = std::fmin(dist_to_segment(fx, fy, 9, 9, 16, 24), dist_to_segment(fx, fy, 23, 9, 16, 24));
      // White up to 1.2 pixels from the line, fading to nothing at 2.2.
      double stroke = std::clamp(2.2 - v, 0.0, 1.0);
      uint8_t* p = &px[(y * n + x) * 4];
      p[0] = static_cast<uint8_t>(std::lround(0x5b + (255 - 0x5b) * stroke));
      p[1] = static_cast<uint8_t>(std::lround(0x3c + (255 - 0x3c) * stroke));
      p[2] = static_cast<uint8_t>(std::lround(0xf0 + (255 - 0xf0) * stroke));
      p[3] = static_cast<uint8_t>(std::lround(255 * fill));
    }
  }
  return px;
}

}  // namespace vorpin
