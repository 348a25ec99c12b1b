#pragma once
// Fortran-style entry points of the bounded least-squares solver, exported by name.
// Every argument is passed by address; arrays are 0-based in memory. IV and V positions
// in the comments are 1-based, as the method's documentation numbers them.
//
// Calling sequence: zero-fill IV (82 + 4P ints) and V (105 + P(N + 2P + 21) + 2N
// doubles), DIVSET(1, ...), optionally set IV(17) = MXFCAL and IV(18) = MXITER, fill X and
// B ((lower, upper) per unknown), DN2GB(...). The final code is in IV(1).

extern "C" {
typedef void (*vorn_uf)();
typedef void (*vorn_calcr)(int* n, int* p, double* x, int* nf, double* r, int* ui, double* ur,
                           vorn_uf uf);
typedef void (*vorn_calcj)(int* n, int* p, double* x, int* nf, double* j, int* ui, double* ur,
                           vorn_uf uf);
void DIVSET(int* alg, int* iv, int* liv, int* lv, double* v);
void DN2GB(int* n, int* p, double* x, const double* b, vorn_calcr calcr, vorn_calcj calcj,
           int* iv, int* liv, int* lv, double* v, int* ui, double* ur, vorn_uf uf);
}

namespace vorn::nl2sol {
// The array lengths every caller of DN2GB allocates: IV with 82 + 4P ints and V with
// 105 + P(N + 2P + 21) + 2N doubles.
inline int dn2gbIvLength(int p) { return 82 + 4 * p; }
inline int dn2gbVLength(int n, int p) { return 105 + p * (n + 2 * p + 21) + 2 * n; }
}  // namespace vorn::nl2sol
