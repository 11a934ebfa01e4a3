/* A tiny C program built against an installed KOVA: it trains a network on
 * two points and asks it about one of them. Exits non-zero unless the
 * library answers as the model says. */
#include <kova.h>
#include <stdio.h>

int main(void) {
  static const char key[] = "consumer";
  const double origin[2] = {0.0, 0.0};
  const double far[2] = {4.0, 3.0};
  double output;

  if (CreateNet(key, 2, 0.5, 0.9, 0.01, 100) != 1.0) return 1;
  if (TrainNet(key, origin, 0, 1) != KOVA_INITIAL_SIGMA2) return 2;
  /* The second neuron's width makes its Gaussian 0.5 at the origin. */
  if (TrainNet(key, far, 0, 2) != 18.0) return 3;
  output = GetPredict(key, origin, 0); /* 0.5 * 1.0 + 0.5 * 0.5 */
  if (output < 0.7499 || output > 0.7501) return 4;
  printf("consumer: %d neurons, output %.6f at the origin\n", SizeOfNet(key),
         output);
  return DestroyNet(key) == 0 ? 0 : 5;
}
