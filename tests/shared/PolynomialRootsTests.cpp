// The float cubic and quartic solvers checked against GSL (double precision) on the same coefficients.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <QtTest/QtTest>

#include <glm/glm.hpp>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>

#include "GeometryUtil.h"
#include "PolynomialFromRoots.h"
#include "TestHome.h"

namespace {

const float MAXF = std::numeric_limits<float>::max();

// Monic coefficients, highest power first, leading 1 dropped.
std::vector<float> monic(const std::vector<double>& real, const std::vector<std::pair<double, double>>& pairs) {
    const std::vector<double> poly = zorb::test::polynomialFromRoots(real, pairs);
    return std::vector<float>(poly.begin() + 1, poly.end());
}

std::vector<double> gslRealRoots(const std::vector<float>& k) {
    std::vector<double> roots;
    if (k.size() == 3) {
        double x[3];
        const int n = gsl_poly_solve_cubic(k[0], k[1], k[2], &x[0], &x[1], &x[2]);
        roots.assign(x, x + n);
        return roots;
    }
    const double ascending[5] = {k[3], k[2], k[1], k[0], 1.0};
    double z[8];
    gsl_poly_complex_workspace* workspace = gsl_poly_complex_workspace_alloc(5);
    const int status = gsl_poly_complex_solve(ascending, 5, workspace, z);
    gsl_poly_complex_workspace_free(workspace);
    if (status == GSL_SUCCESS) {
        for (int i = 0; i < 4; ++i) {
            if (std::fabs(z[2 * i + 1]) < 1e-6) {
                roots.push_back(z[2 * i]);
            }
        }
    }
    return roots;
}

std::vector<double> solverRoots(const std::vector<float>& k) {
    std::vector<double> roots;
    if (k.size() == 3) {
        glm::vec3 found(MAXF);
        const int n = solveCubic(k[0], k[1], k[2], found);
        roots.push_back(found[0]);
        if (n > 1) {
            roots.push_back(found[1]);
            roots.push_back(found[2]);
        }
        return roots;
    }
    glm::vec4 found(MAXF);
    const bool any = solveQuartic(k[0], k[1], k[2], k[3], found);
    for (int i = 0; i < 4; ++i) {
        if (found[i] != MAXF) {
            roots.push_back(found[i]);
        }
    }
    if (any != !roots.empty()) {
        roots.push_back(std::numeric_limits<double>::quiet_NaN()); // the result flag disagrees with the found
    }
    return roots;
}

// Largest distance, relative to max(1, |root|), from any root in one list to the nearest in the other.
double worstMismatch(const std::vector<double>& from, const std::vector<double>& to) {
    double worst = 0.0;
    for (double root : from) {
        double nearest = std::numeric_limits<double>::infinity();
        for (double other : to) {
            nearest = std::min(nearest, std::fabs(root - other) / std::max(1.0, std::fabs(root)));
        }
        worst = std::isnan(nearest) ? std::numeric_limits<double>::infinity() : std::max(worst, nearest);
    }
    return worst;
}

// Roots in [-10, 10], at least 0.5 apart (closer roots are ill-conditioned in single precision).
std::vector<double> separatedRoots(std::mt19937& random, int count) {
    std::uniform_real_distribution<double> root(-10.0, 10.0);
    std::vector<double> roots;
    while (int(roots.size()) < count) {
        const double candidate = root(random);
        bool apart = true;
        for (double r : roots) {
            apart = apart && std::fabs(r - candidate) >= 0.5;
        }
        if (apart) {
            roots.push_back(candidate);
        }
    }
    return roots;
}

} // namespace

class PolynomialRootsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithGsl_data() {
        QTest::addColumn<int>("degree");
        QTest::addColumn<int>("complexPairs");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("cubic, three real roots") << 3 << 0 << 1e-4;
        QTest::newRow("cubic, one real root") << 3 << 1 << 1e-5;
        QTest::newRow("quartic, four real roots") << 4 << 0 << 1e-5;
        QTest::newRow("quartic, two real roots") << 4 << 1 << 1e-5;
        QTest::newRow("quartic, no real roots") << 4 << 2 << 0.0;
    }

    void agreesWithGsl() {
        QFETCH(int, degree);
        QFETCH(int, complexPairs);
        QFETCH(double, tolerance);
        std::mt19937 random(degree * 7 + complexPairs);
        std::uniform_real_distribution<double> real(-10.0, 10.0);
        std::uniform_real_distribution<double> imaginary(0.5, 10.0);
        for (int i = 0; i < 2000; ++i) {
            std::vector<std::pair<double, double>> pairs;
            for (int p = 0; p < complexPairs; ++p) {
                pairs.emplace_back(real(random), imaginary(random));
            }
            const std::vector<float> k = monic(separatedRoots(random, degree - 2 * complexPairs), pairs);
            const std::vector<double> expected = gslRealRoots(k);
            const std::vector<double> actual = solverRoots(k);
            QCOMPARE(int(expected.size()), degree - 2 * complexPairs);
            if (expected.empty()) {
                QVERIFY(actual.empty());
                continue;
            }
            // Every true root found, and nothing reported that isn't one.
            QVERIFY2(worstMismatch(expected, actual) <= tolerance, QByteArray::number(i));
            QVERIFY2(worstMismatch(actual, expected) <= tolerance, QByteArray::number(i));
        }
    }
};

ZORB_TEST_MAIN(PolynomialRootsTests)
#include "PolynomialRootsTests.moc"
