/*
 * Designs the radio's two filters as biquad cascades and evaluates their response. For the
 * band-pass, each Chebyshev prototype pole is mapped through BandPassTransform to two digital
 * poles, and one section is built per digital pole pair, with its zeros at z = -1 or z = 1. The
 * cascade is then scaled to unity gain at the band's centre. The band-stop is a single cookbook
 * notch, and Response multiplies the sections' ratios at one point on the unit circle.
 */
#include "radiofx/radio_filters.h"

#include <cmath>
#include <complex>

namespace {

using Complex = std::complex<double>;

constexpr double PI = 3.14159265358979323846;
constexpr double FS = 48000.0;
constexpr int PROTOTYPE_POLES = 5;
constexpr double RIPPLE_DB = 0.0001;
constexpr double LOW_EDGE_HZ = 500.0;
constexpr double HIGH_EDGE_HZ = 2020.0;
constexpr double NOTCH_HZ = 1047.0;
constexpr double NOTCH_Q = 0.819;

// Bilinear band-pass transform of an analog low-pass pole into two digital poles.
struct BandPassTransform {
    double a, b;

    BandPassTransform(double wLo, double wHi)
        : a(std::cos((wHi + wLo) / 2) / std::cos((wHi - wLo) / 2)), b(1 / std::tan((wHi - wLo) / 2)) {}

    void Poles(Complex p, Complex* first, Complex* second) const {
        const Complex c = (1.0 + p) / (1.0 - p);
        const double k1 = b * b * (a * a - 1);
        const Complex v = std::sqrt(4 * (k1 + 1) * c * c + 8 * (k1 - 1) * c + 4 * (k1 + 1));
        const Complex d = 2 * (b - 1) * c + 2 * (b + 1);
        const Complex u = 2 * a * b * (c + 1.0);
        *first = (u - v) / d;
        *second = (u + v) / d;
    }
};

// A section with poles p and q (a conjugate pair, or two real poles) over
// zeros z1 and z2 (real).
Biquad Section(Complex p, Complex q, double z1, double z2) {
    Biquad s;
    // These come from (1 - p z^-1)(1 - q z^-1). For a conjugate pair or two real poles the sum and
    // product are real, so only their real parts are kept.
    s.a1 = -(p + q).real();
    s.a2 = (p * q).real();
    s.b0 = 1.0;
    s.b1 = -(z1 + z2);
    s.b2 = z1 * z2;
    return s;
}

Complex Response(const BiquadCascade& design, double w) {
    const Complex z1 = std::polar(1.0, -w);
    const Complex z2 = z1 * z1;
    Complex h = 1.0;
    for (int s = 0; s < design.sectionCount; ++s) {
        const Biquad& c = design.section[s];
        h *= (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }
    return h;
}

BiquadCascade DesignBandPass() {
    const double eps = std::sqrt(std::pow(10.0, 0.1 * RIPPLE_DB) - 1);
    const double mu = std::asinh(1 / eps) / PROTOTYPE_POLES;
    const double wLo = 2 * PI * LOW_EDGE_HZ / FS;
    const double wHi = 2 * PI * HIGH_EDGE_HZ / FS;
    const BandPassTransform transform(wLo, wHi);

    BiquadCascade cascade;
    // k = -4 and -2 give the prototype's poles at -2π/5 and -π/5. Their conjugates stand for k = 4
    // and 2, and the real pole (k = 0) follows the loop.
    for (int k : {-4, -2}) {
        const double angle = k * PI / (2 * PROTOTYPE_POLES);
        const Complex analog(-std::sinh(mu) * std::cos(angle), std::cosh(mu) * std::sin(angle));
        Complex first, second;
        transform.Poles(analog, &first, &second);
        // Across all five sections this places five zeros at z = -1 and five at z = 1, so the
        // band-pass blocks both DC and the Nyquist frequency.
        cascade.section[cascade.sectionCount++] = Section(first, std::conj(first), -1.0, -1.0);
        cascade.section[cascade.sectionCount++] = Section(second, std::conj(second), 1.0, 1.0);
    }
    Complex first, second;
    transform.Poles(Complex(-std::sinh(mu), 0.0), &first, &second);
    cascade.section[cascade.sectionCount++] = Section(first, second, -1.0, 1.0);

    // Unity gain at the geometric centre of the band edges (1006.65 Hz).
    const double wn = 2 * std::atan(std::sqrt(std::tan(wHi / 2) * std::tan(wLo / 2)));
    // Scaling only the head section's numerator scales the product of all sections by the same
    // factor.
    const double scale = 1.0 / std::abs(Response(cascade, wn));
    Biquad& head = cascade.section[0];
    head.b0 *= scale;
    head.b1 *= scale;
    head.b2 *= scale;
    return cascade;
}

BiquadCascade DesignBandStop() {
    const double w0 = 2 * PI * NOTCH_HZ / FS;
    const double alpha = std::sin(w0) / (2 * NOTCH_Q);
    const double a0 = 1 + alpha;
    BiquadCascade cascade;
    Biquad& s = cascade.section[0];
    // Every coefficient is divided by a0 so that the section takes the a0 = 1 form that Biquad
    // assumes.
    s.b0 = 1 / a0;
    s.b1 = -2 * std::cos(w0) / a0;
    s.b2 = 1 / a0;
    s.a1 = -2 * std::cos(w0) / a0;
    s.a2 = (1 - alpha) / a0;
    cascade.sectionCount = 1;
    return cascade;
}

}  // namespace

RadioFilterDesign DesignRadioFilters() {
    RadioFilterDesign design;
    design.bandPass = DesignBandPass();
    design.notch = DesignBandStop();
    return design;
}

double MagnitudeDb(const BiquadCascade& design, double hz) {
    return 20 * std::log10(std::abs(Response(design, 2 * PI * hz / FS)));
}
