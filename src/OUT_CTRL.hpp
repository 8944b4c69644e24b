// OUT_CTRL: the one-line record writers of the result files.
//
// Every writer appends one line to a file that the caller has opened for
// appending (`FILE_NO`), laid out field by field by the number style
// `NUM_STYLE` (a style without a layout writes nothing), and sets ERR to -1
// when the write fails (it never clears ERR). The summary-style writers first
// store +0.0 into those of their value arguments whose magnitude is below
// ZERO_LIMIT, the single-precision value of 1e-16.
//
// Arguments common to the writers:
//   FILE_NO        (in/out) the result file, open for appending.
//   NUM_STYLE      (in)   number style: 1 and 2 G fields, 3 and 4 F, 5 and 6 ES;
//                         values in w15.8 (odd styles) or w11.4 (even styles; the
//                         values of OUT_CTRL_2 in style 1: G23.16), angles in w12.5.
//                         The one-order writers (names ending in C) take the signed
//                         style, OUT_CTRL_2, _1 and _4 its magnitude; the two-order
//                         writers write, for a negative style, the short line
//                         PARAM, ORDER_NO, values.
//   PARAM          (in)   scan value (G10.4).
//   ORDER_NO, ORDER_NO_2
//                  (in)   order numbers (I3).
//   ANGLE_1, ANGLE_2
//                  (in)   diffraction angles, degrees.
//   VAL_1..VAL_4, VAL
//                  (in/out) values, in the order written; the reference arguments are
//                         zeroed below ZERO_LIMIT as said above, even when no line is
//                         written.
//   NPARAM         (in)   1: one scan value on the line; any other value: two.
//   SCAN_PARAMS    (in)   [2] scan values (G12.4 each).
//   ERR            (in/out) set to -1 when the line cannot be written; never cleared.
#pragma once

#include "record_io/record_io.hpp"

namespace outc {

inline constexpr double ZERO_LIMIT = static_cast<double>(1e-16f);

// Writers used by the program.
void OUT_CTRL_O6C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double ANGLE_1, double ANGLE_2, double& VAL_1, double& VAL_2, double& VAL_3,
                  double& VAL_4, int& ERR);
void OUT_CTRL_O4C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double& VAL_1, double& VAL_2, double& VAL_3, double& VAL_4, int& ERR);
void OUT_CTRL_O2C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double& VAL_1, double& VAL_2, int& ERR);
void OUT_CTRL_2(int NPARAM, rio::OutFile& FILE_NO, int NUM_STYLE, const double* SCAN_PARAMS,
                double VAL_1, double VAL_2, int& ERR);
void OUT_CTRL_1(int NPARAM, rio::OutFile& FILE_NO, int NUM_STYLE, const double* SCAN_PARAMS,
                double VAL_1, int& ERR);

// Members of the family that nothing calls.
void OUT_CTRL_O10(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  int ORDER_NO_2, double ANGLE_1, double ANGLE_2, double (&VAL)[8], int& ERR);
void OUT_CTRL_O10C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                   double ANGLE_1, double ANGLE_2, double (&VAL)[8], int& ERR);
void OUT_CTRL_O8(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double (&VAL)[8], int& ERR);
void OUT_CTRL_O8C(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                  double (&VAL)[8], int& ERR);
void OUT_CTRL_O6(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double ANGLE_1, double ANGLE_2, double& VAL_1, double& VAL_2,
                 double& VAL_3, double& VAL_4, int& ERR);
void OUT_CTRL_O4(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double& VAL_1, double& VAL_2, double& VAL_3, double& VAL_4,
                 int& ERR);
void OUT_CTRL_4(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, double VAL_1, double VAL_2,
                double VAL_3, double VAL_4, int& ERR);
void OUT_CTRL_O2(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double& VAL_1, double& VAL_2, int& ERR);
void OUT_CTRL_O1(rio::OutFile& FILE_NO, int NUM_STYLE, double PARAM, int ORDER_NO,
                 int ORDER_NO_2, double& VAL_1, int& ERR);

}  // namespace outc
