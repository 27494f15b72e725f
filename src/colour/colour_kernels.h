// The colour members' portable kernels and accelerated entries, by pixel
// size (the channel count for 8-bit channels), with the inputs of the
// single-channel kernels they stand beside: strides in pixels, pelSize never
// read. The accelerated entries run the row functions of colour_accel.h
// where this processor has them and decline with QIP_E_NO_ACCEL elsewhere.
#pragma once

#include <zemfamily/zemfamily.h>

#include <cstdint>

enum class PelExpandStores;
enum class PelTransposeStrategy;
enum class PelTier : uint8_t;

template <int N>
int32_t pelcExpandAccel(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                        PelExpandStores stores);
template <int N>
int32_t pelcTransposeKernel(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                            const unsigned char* src, unsigned char* dst);
template <int N>
int32_t pelcTransposeAccel(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                           const unsigned char* src, unsigned char* dst);
template <int N>
int32_t pelcSampleKernel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep);
template <int N>
int32_t pelcSampleAccel(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep);
template <int C>
int32_t pelcSpatialAvgKernel(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);
template <int C>
int32_t pelcSpatialAvgAccel(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);
