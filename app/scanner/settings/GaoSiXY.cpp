/*
 * Solves the system in place. For each column, the row with the largest entry is swapped up and
 * divided by that entry, which leaves a leading 1; the column is then cleared in every row below.
 */
#include "GaoSiXY.h"

#include <cmath>
#include <utility>

void GaoSiXY::solve(double** a, int n, double* x) const
{
    if (n <= 0 || !a || !x)
        return;
    for (int k = 0; k < n; ++k) {
        // The largest entry of the column; the topmost wins a tie.
        int pivot = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        }
        if (pivot != k) {
            for (int j = k; j <= n; ++j)
                std::swap(a[k][j], a[pivot][j]);
        }
        const double p = a[k][k];
        for (int j = k; j <= n; ++j)
            a[k][j] /= p;
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i][k];
            if (f == 0.0)
                continue;
            for (int j = k; j <= n; ++j)
                a[i][j] -= a[k][j] * f;
        }
    }
    // With 1 on every diagonal entry, the last row already holds its unknown, and each row above
    // only subtracts the unknowns solved beneath it.
    for (int i = n - 2; i >= 0; --i) {
        for (int m = i + 1; m < n; ++m)
            a[i][n] -= a[i][m] * a[m][n];
    }
    for (int i = 0; i < n; ++i)
        x[i] = a[i][n];
}
