#ifndef GAOSIXY_H
#define GAOSIXY_H

// A small linear solver for the tone-curve polynomials: Gaussian
// elimination with partial pivoting on an n x (n + 1) augmented matrix.
// Stateless; the curve canvas refuses key points that would make the
// system singular, so the solver itself does not test for a zero pivot.

class GaoSiXY
{
public:
    GaoSiXY() = default;

    // `a` holds n row pointers, each row n coefficients and then the
    // right-hand side; it is overwritten. The n unknowns go to `x`.
    // n <= 0 does nothing.
    void solve(double** a, int n, double* x) const;
};

#endif // GAOSIXY_H
