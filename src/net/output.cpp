// Weights from hit counts, the network output and the product of widths.
#include "kova.h"
#include "net/net.h"

namespace kova {

int Net::CW() noexcept {
  if (neurons_.empty()) return KOVA_NO_NEURONS;
  double sum = 0.0;
  for (const Neuron& n : neurons_) sum += n.A;
  // All hit counts 0 would make every weight 0/0; keep the weights instead.
  if (sum == 0.0) return KOVA_BAD_ARGUMENT;
  for (Neuron& n : neurons_) n.w = n.A / sum;
  return KOVA_OK;
}

int Net::WReset() noexcept {
  if (neurons_.empty()) return KOVA_NO_NEURONS;
  for (Neuron& n : neurons_) n.A = 0;
  return KOVA_OK;
}

int Net::AEqual() noexcept {
  if (neurons_.empty()) return KOVA_NO_NEURONS;
  for (Neuron& n : neurons_) n.A = 1;
  return KOVA_OK;
}

double Net::Out() const noexcept {
  if (neurons_.empty()) return KOVA_NO_NEURONS;
  double sum = 0.0;
  for (int32_t i = 0; i < Size(); ++i) sum += Gaussian(i) * neurons_[i].w;
  return sum;
}

double Net::Det() const noexcept {
  if (neurons_.empty()) return KOVA_NO_NEURONS;
  double product = 1.0;
  for (const Neuron& n : neurons_) product *= n.Sigma2;
  return product;
}

}  // namespace kova
