// The engine's vector layer: a few fixed-width vector types and the
// operations the kernels use, with one body per instruction set. The kernels
// are written once against these names; the kernel chapter is compiled once
// per level (GPATH_VEC_LEVEL: GPATH_VEC_SSE2, _AVX2, _AVX512, _NEON; see
// GPath-13-KernelLevels.cpp) inside a region whose functions all carry that
// level's target, in a namespace of the level's own.
//
// Types (lanes numbered from the lowest address):
//   V256   256 bits of integers, read as 32 x u8, 16 x u16 or 8 x u32
//          (eight pixels); one register on AVX2 and AVX-512, two 128-bit
//          halves on SSE2 and NEON (half 0 = bytes 0..15).
//   F64x4  four doubles; I32x4 four 32-bit integers; F32x8 eight floats.
//   VWide  the widest byte vector of the level (64, 32 or 16 bytes), for
//          runs of stores and of compares.
//   B128, D128, S128  the 128-bit registers the two-half forms are made of
//          (also used directly by the one-plane kernels).
//
// Semantics every body keeps, since the kernels' results must equal the
// plain forms bit for bit:
//   - "Block" operations (UnpackLo8/Hi8, UnpackLo32/Hi32, PackUS16, the byte
//     shifts) act within each 128-bit half, as the x86 instructions do.
//   - Min(a, b) is a < b ? a : b and Max(a, b) is a > b ? a : b, also for NaN
//     and for the two zeros (the x86 minpd / maxpd rules).
//   - TruncI32 truncates values inside the int range toward zero;
//     RoundNearest rounds to nearest, ties to even.
//   - No operation contracts a product and a sum into one rounding (the
//     engine is built with -ffp-contract=off: the AVX-512 target has FMA).
// A mask is a vector whose lanes are all ones or all zeros.
//
// This header is included once per level; it has no include guard.

#if GPATH_VEC_LEVEL != GPATH_VEC_NEON // x86: SSE2 bodies at every level
typedef __m128i B128;
static inline B128 BZero() { return _mm_setzero_si128(); }
static inline B128 BSet8(uint8_t x) { return _mm_set1_epi8((char)x); }
static inline B128 BSet16(int x) { return _mm_set1_epi16((short)x); }
static inline B128 BSet32(uint32_t x) { return _mm_set1_epi32((int)x); }
static inline B128 BLoad(const void *p) { return _mm_loadu_si128((const __m128i *)p); }
static inline B128 BLoadAligned(const void *p) { return _mm_load_si128((const __m128i *)p); }
static inline void BStore(void *p, B128 a) { _mm_storeu_si128((__m128i *)p, a); }
static inline void BStoreAligned(void *p, B128 a) { _mm_store_si128((__m128i *)p, a); }
static inline B128 BAnd(B128 a, B128 b) { return _mm_and_si128(a, b); }
static inline B128 BOr(B128 a, B128 b) { return _mm_or_si128(a, b); }
static inline B128 BAndNot(B128 a, B128 b) { return _mm_andnot_si128(a, b); }
static inline B128 BAdd16(B128 a, B128 b) { return _mm_add_epi16(a, b); }
static inline B128 BSub16(B128 a, B128 b) { return _mm_sub_epi16(a, b); }
static inline B128 BMul16(B128 a, B128 b) { return _mm_mullo_epi16(a, b); }
static inline B128 BMin16(B128 a, B128 b) { return _mm_min_epi16(a, b); } // signed lanes
static inline B128 BMax16(B128 a, B128 b) { return _mm_max_epi16(a, b); } // signed lanes
static inline void BStoreLow8(void *p, B128 a) { _mm_storel_epi64((__m128i *)p, a); }
template <int n> static inline B128 BShr16(B128 a) { return _mm_srli_epi16(a, n); }
template <int n> static inline B128 BShl16(B128 a) { return _mm_slli_epi16(a, n); }
static inline B128 BSub32(B128 a, B128 b) { return _mm_sub_epi32(a, b); }
template <int n> static inline B128 BShl32(B128 a) { return _mm_slli_epi32(a, n); }
template <int n> static inline B128 BShr32(B128 a) { return _mm_srli_epi32(a, n); }
static inline B128 BEq32(B128 a, B128 b) { return _mm_cmpeq_epi32(a, b); }
static inline B128 BGt32(B128 a, B128 b) { return _mm_cmpgt_epi32(a, b); }
static inline B128 BEq8(B128 a, B128 b) { return _mm_cmpeq_epi8(a, b); }
static inline B128 BUnpackLo8(B128 a, B128 b) { return _mm_unpacklo_epi8(a, b); }
static inline B128 BUnpackHi8(B128 a, B128 b) { return _mm_unpackhi_epi8(a, b); }
static inline B128 BUnpackLo32(B128 a, B128 b) { return _mm_unpacklo_epi32(a, b); }
static inline B128 BUnpackHi32(B128 a, B128 b) { return _mm_unpackhi_epi32(a, b); }
static inline B128 BPackUS16(B128 a, B128 b) { return _mm_packus_epi16(a, b); }
static inline B128 BSelect(B128 m, B128 a, B128 b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
static inline bool BAnySet(B128 a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) != 0xFFFF; }
static inline bool BAllSet(B128 a) { return _mm_movemask_epi8(a) == 0xFFFF; }
// Four bytes from p, each in the low byte of a 32-bit lane.
static inline B128 BWiden8To32(const uint8_t *p)
{
    int32_t w;
    memcpy(&w, p, 4);
    const B128 z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
}

static inline B128 BXor(B128 a, B128 b) { return _mm_xor_si128(a, b); }
static inline B128 BAdd8(B128 a, B128 b) { return _mm_add_epi8(a, b); }
static inline B128 BSub8(B128 a, B128 b) { return _mm_sub_epi8(a, b); }
// The whole register shifted up by n bytes (toward higher addresses), zeros in.
template <int n> static inline B128 BShlBytes(B128 a) { return _mm_slli_si128(a, n); }
// Byte 15 in all sixteen.
static inline B128 BLastByteEverywhere(B128 a)
{
    const B128 t = _mm_unpackhi_epi8(a, a);
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(t, 0xFF), 0xFF);
}
// The low bytes of the four 32-bit lanes as one word (lane 0 in the low byte).
static inline uint32_t BLowBytes32(B128 a)
{
    a = _mm_and_si128(a, _mm_set1_epi32(0xFF));
    a = _mm_packs_epi32(a, a);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(a, a));
}
// Lane 3 of four 32-bit lanes in all four.
static inline B128 BLast32Everywhere(B128 a) { return _mm_shuffle_epi32(a, 0xFF); }
// Sum of the sixteen bytes.
static inline int BSumBytes(B128 a)
{
    const B128 s = _mm_sad_epu8(a, _mm_setzero_si128());
    return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
}

typedef __m128d D128;
static inline D128 DSet(double x) { return _mm_set1_pd(x); }
static inline D128 DLoad(const double *p) { return _mm_loadu_pd(p); }
static inline D128 DAdd(D128 a, D128 b) { return _mm_add_pd(a, b); }
static inline D128 DMul(D128 a, D128 b) { return _mm_mul_pd(a, b); }
static inline D128 DMin(D128 a, D128 b) { return _mm_min_pd(a, b); }
static inline D128 DMax(D128 a, D128 b) { return _mm_max_pd(a, b); }
static inline D128 DSub(D128 a, D128 b) { return _mm_sub_pd(a, b); }
static inline D128 DDiv(D128 a, D128 b) { return _mm_div_pd(a, b); }
static inline D128 DSqrt(D128 a) { return _mm_sqrt_pd(a); }
static inline D128 DLanes(double a, double b) { return _mm_setr_pd(a, b); }
static inline bool DAllEq(D128 a, D128 b) { return _mm_movemask_pd(_mm_cmpeq_pd(a, b)) == 3; }
static inline D128 DZeroNaN(D128 a) { return _mm_and_pd(a, _mm_cmpord_pd(a, a)); }

typedef __m128 S128;
static inline S128 SSet(float x) { return _mm_set1_ps(x); }
static inline S128 SFromD(D128 a, D128 b) { return _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b)); }
static inline S128 SSub(S128 a, S128 b) { return _mm_sub_ps(a, b); }
static inline S128 SDiv(S128 a, S128 b) { return _mm_div_ps(a, b); }
static inline S128 SAdd(S128 a, S128 b) { return _mm_add_ps(a, b); }
static inline S128 SMul(S128 a, S128 b) { return _mm_mul_ps(a, b); }
static inline S128 SSqrt(S128 a) { return _mm_sqrt_ps(a); }
static inline S128 SAbs(S128 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
static inline S128 SMin(S128 a, S128 b) { return _mm_min_ps(a, b); }
// With the default rounding (to nearest, ties to even), as every engine
// operation assumes.
static inline S128 SRound(S128 a) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(a)); }
static inline S128 SLt(S128 a, S128 b) { return _mm_cmplt_ps(a, b); }
static inline S128 SAnd(S128 a, S128 b) { return _mm_and_ps(a, b); }
static inline unsigned SBits(S128 m) { return (unsigned)_mm_movemask_ps(m); }
static inline B128 STrunc(S128 a) { return _mm_cvttps_epi32(a); }
static inline unsigned BBits32(B128 m) { return (unsigned)_mm_movemask_ps(_mm_castsi128_ps(m)); }
static inline void DStore(double *p, D128 a) { _mm_storeu_pd(p, a); }
static inline D128 DAbs(D128 a) { return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL))); }
static inline D128 DLe(D128 a, D128 b) { return _mm_cmple_pd(a, b); }
static inline D128 DGe(D128 a, D128 b) { return _mm_cmpge_pd(a, b); }
static inline D128 DAnd(D128 a, D128 b) { return _mm_and_pd(a, b); }
static inline D128 DOr(D128 a, D128 b) { return _mm_or_pd(a, b); }
static inline unsigned DBits(D128 m) { return (unsigned)_mm_movemask_pd(m); }
static inline bool DAnyBits(D128 a) { return BAnySet(_mm_castpd_si128(a)); }
// Both lanes of a and b truncated, as four ints (a's two first).
static inline B128 DTruncI32(D128 a, D128 b) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)); }
static inline B128 BMin32(B128 a, B128 b) { return BSelect(_mm_cmpgt_epi32(a, b), b, a); }
static inline B128 BMax32(B128 a, B128 b) { return BSelect(_mm_cmpgt_epi32(a, b), a, b); }
// The two-chain rows' edge counts (signed 32-bit lanes).
static inline B128 BAdd32(B128 a, B128 b) { return _mm_add_epi32(a, b); }
template <int s> static inline B128 BBroadcast32(B128 a) { return _mm_shuffle_epi32(a, s * 0x55); }
template <int n> static inline B128 BSar32(B128 a) { return _mm_srai_epi32(a, n); }
static inline int BLane0(B128 a) { return _mm_cvtsi128_si32(a); }
static inline int BMinLanes32(B128 a)
{
    const B128 m = BMin32(a, _mm_shuffle_epi32(a, 0x4E));
    return _mm_cvtsi128_si32(BMin32(m, _mm_shuffle_epi32(m, 0xB1)));
}
static inline int BMaxLanes32(B128 a)
{
    const B128 m = BMax32(a, _mm_shuffle_epi32(a, 0x4E));
    return _mm_cvtsi128_si32(BMax32(m, _mm_shuffle_epi32(m, 0xB1)));
}
#else // NEON
typedef uint8x16_t B128;
static inline B128 BZero() { return vdupq_n_u8(0); }
static inline B128 BSet8(uint8_t x) { return vdupq_n_u8(x); }
static inline B128 BSet16(int x) { return vreinterpretq_u8_u16(vdupq_n_u16((uint16_t)x)); }
static inline B128 BSet32(uint32_t x) { return vreinterpretq_u8_u32(vdupq_n_u32(x)); }
static inline B128 BLoad(const void *p) { return vld1q_u8((const uint8_t *)p); }
static inline B128 BLoadAligned(const void *p) { return vld1q_u8((const uint8_t *)p); }
static inline void BStore(void *p, B128 a) { vst1q_u8((uint8_t *)p, a); }
static inline void BStoreAligned(void *p, B128 a) { vst1q_u8((uint8_t *)p, a); }
static inline B128 BAnd(B128 a, B128 b) { return vandq_u8(a, b); }
static inline B128 BOr(B128 a, B128 b) { return vorrq_u8(a, b); }
static inline B128 BAndNot(B128 a, B128 b) { return vbicq_u8(b, a); }
static inline uint16x8_t U16(B128 a) { return vreinterpretq_u16_u8(a); }
static inline uint32x4_t U32(B128 a) { return vreinterpretq_u32_u8(a); }
static inline B128 FromU16(uint16x8_t a) { return vreinterpretq_u8_u16(a); }
static inline B128 FromU32(uint32x4_t a) { return vreinterpretq_u8_u32(a); }
static inline B128 BAdd16(B128 a, B128 b) { return FromU16(vaddq_u16(U16(a), U16(b))); }
static inline B128 BSub16(B128 a, B128 b) { return FromU16(vsubq_u16(U16(a), U16(b))); }
static inline B128 BMul16(B128 a, B128 b) { return FromU16(vmulq_u16(U16(a), U16(b))); }
static inline B128 BMin16(B128 a, B128 b) // signed lanes
{
    return vreinterpretq_u8_s16(vminq_s16(vreinterpretq_s16_u8(a), vreinterpretq_s16_u8(b)));
}
static inline B128 BMax16(B128 a, B128 b) // signed lanes
{
    return vreinterpretq_u8_s16(vmaxq_s16(vreinterpretq_s16_u8(a), vreinterpretq_s16_u8(b)));
}
static inline void BStoreLow8(void *p, B128 a) { vst1_u8((uint8_t *)p, vget_low_u8(a)); }
template <int n> static inline B128 BShr16(B128 a) { return FromU16(vshrq_n_u16(U16(a), n)); }
template <int n> static inline B128 BShl16(B128 a) { return FromU16(vshlq_n_u16(U16(a), n)); }
static inline B128 BSub32(B128 a, B128 b) { return FromU32(vsubq_u32(U32(a), U32(b))); }
template <int n> static inline B128 BShl32(B128 a) { return FromU32(vshlq_n_u32(U32(a), n)); }
template <int n> static inline B128 BShr32(B128 a) { return FromU32(vshrq_n_u32(U32(a), n)); }
static inline B128 BEq32(B128 a, B128 b) { return FromU32(vceqq_u32(U32(a), U32(b))); }
static inline B128 BGt32(B128 a, B128 b)
{
    return FromU32(vcgtq_s32(vreinterpretq_s32_u8(a), vreinterpretq_s32_u8(b)));
}
static inline B128 BEq8(B128 a, B128 b) { return vceqq_u8(a, b); }
static inline B128 BUnpackLo8(B128 a, B128 b) { return vzip1q_u8(a, b); }
static inline B128 BUnpackHi8(B128 a, B128 b) { return vzip2q_u8(a, b); }
static inline B128 BUnpackLo32(B128 a, B128 b) { return FromU32(vzip1q_u32(U32(a), U32(b))); }
static inline B128 BUnpackHi32(B128 a, B128 b) { return FromU32(vzip2q_u32(U32(a), U32(b))); }
static inline B128 BPackUS16(B128 a, B128 b)
{
    return vcombine_u8(vqmovun_s16(vreinterpretq_s16_u8(a)), vqmovun_s16(vreinterpretq_s16_u8(b)));
}
static inline B128 BSelect(B128 m, B128 a, B128 b) { return vbslq_u8(m, a, b); }
static inline bool BAnySet(B128 a) { return vmaxvq_u8(a) != 0; }
static inline bool BAllSet(B128 a) { return vminvq_u8(a) == 0xFF; }
static inline B128 BWiden8To32(const uint8_t *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    const uint16x8_t h = vmovl_u8(vcreate_u8(w));
    return FromU32(vmovl_u16(vget_low_u16(h)));
}

static inline B128 BXor(B128 a, B128 b) { return veorq_u8(a, b); }
static inline B128 BAdd8(B128 a, B128 b) { return vaddq_u8(a, b); }
static inline B128 BSub8(B128 a, B128 b) { return vsubq_u8(a, b); }
template <int n> static inline B128 BShlBytes(B128 a) { return vextq_u8(vdupq_n_u8(0), a, 16 - n); }
static inline B128 BLastByteEverywhere(B128 a) { return vdupq_laneq_u8(a, 15); }
static inline uint32_t BLowBytes32(B128 a)
{
    const uint16x4_t h = vmovn_u32(U32(a));
    return vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(h, h))), 0);
}
static inline B128 BLast32Everywhere(B128 a) { return FromU32(vdupq_laneq_u32(U32(a), 3)); }
static inline int BSumBytes(B128 a) { return (int)vaddlvq_u8(a); }

typedef float64x2_t D128;
static inline D128 DSet(double x) { return vdupq_n_f64(x); }
static inline D128 DLoad(const double *p) { return vld1q_f64(p); }
static inline D128 DAdd(D128 a, D128 b) { return vaddq_f64(a, b); }
static inline D128 DMul(D128 a, D128 b) { return vmulq_f64(a, b); }
static inline D128 DMin(D128 a, D128 b) { return vbslq_f64(vcltq_f64(a, b), a, b); }
static inline D128 DMax(D128 a, D128 b) { return vbslq_f64(vcgtq_f64(a, b), a, b); }
static inline D128 DSub(D128 a, D128 b) { return vsubq_f64(a, b); }
static inline D128 DDiv(D128 a, D128 b) { return vdivq_f64(a, b); }
static inline D128 DSqrt(D128 a) { return vsqrtq_f64(a); }
static inline D128 DLanes(double a, double b) { return vcombine_f64(vdup_n_f64(a), vdup_n_f64(b)); }
static inline bool DAllEq(D128 a, D128 b) { return vminvq_u32(vreinterpretq_u32_u64(vceqq_f64(a, b))) == 0xFFFFFFFFu; }
static inline D128 DZeroNaN(D128 a)
{
    return vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(a), vceqq_f64(a, a)));
}

typedef float32x4_t S128;
static inline S128 SSet(float x) { return vdupq_n_f32(x); }
static inline S128 SFromD(D128 a, D128 b) { return vcombine_f32(vcvt_f32_f64(a), vcvt_f32_f64(b)); }
static inline S128 SSub(S128 a, S128 b) { return vsubq_f32(a, b); }
static inline S128 SDiv(S128 a, S128 b) { return vdivq_f32(a, b); }
static inline S128 SAdd(S128 a, S128 b) { return vaddq_f32(a, b); }
static inline S128 SMul(S128 a, S128 b) { return vmulq_f32(a, b); }
static inline S128 SSqrt(S128 a) { return vsqrtq_f32(a); }
static inline S128 SAbs(S128 a) { return vabsq_f32(a); }
static inline S128 SMin(S128 a, S128 b) { return vbslq_f32(vcltq_f32(a, b), a, b); }
static inline S128 SRound(S128 a) { return vrndnq_f32(a); }
static inline S128 SLt(S128 a, S128 b) { return vreinterpretq_f32_u32(vcltq_f32(a, b)); }
static inline S128 SAnd(S128 a, S128 b)
{
    return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(a), vreinterpretq_u32_f32(b)));
}
static inline unsigned BBits32(B128 m)
{
    static const int32_t kShift[4] = {0, 1, 2, 3};
    return vaddvq_u32(vshlq_u32(vshrq_n_u32(U32(m), 31), vld1q_s32(kShift)));
}
static inline unsigned SBits(S128 m) { return BBits32(vreinterpretq_u8_f32(m)); }
static inline B128 STrunc(S128 a) { return vreinterpretq_u8_s32(vcvtq_s32_f32(a)); }
static inline void DStore(double *p, D128 a) { vst1q_f64(p, a); }
static inline D128 DAbs(D128 a) { return vabsq_f64(a); }
static inline D128 DLe(D128 a, D128 b) { return vreinterpretq_f64_u64(vcleq_f64(a, b)); }
static inline D128 DGe(D128 a, D128 b) { return vreinterpretq_f64_u64(vcgeq_f64(a, b)); }
static inline D128 DAnd(D128 a, D128 b)
{
    return vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(a), vreinterpretq_u64_f64(b)));
}
static inline D128 DOr(D128 a, D128 b)
{
    return vreinterpretq_f64_u64(vorrq_u64(vreinterpretq_u64_f64(a), vreinterpretq_u64_f64(b)));
}
static inline unsigned DBits(D128 m)
{
    const uint64x2_t u = vreinterpretq_u64_f64(m);
    return (unsigned)(vgetq_lane_u64(u, 0) >> 63) | (unsigned)(vgetq_lane_u64(u, 1) >> 63) << 1;
}
static inline bool DAnyBits(D128 a) { return vmaxvq_u32(vreinterpretq_u32_f64(a)) != 0; }
static inline B128 DTruncI32(D128 a, D128 b)
{
    return vreinterpretq_u8_s32(vcombine_s32(vmovn_s64(vcvtq_s64_f64(a)), vmovn_s64(vcvtq_s64_f64(b))));
}
static inline B128 BMin32(B128 a, B128 b) { return BSelect(BGt32(a, b), b, a); }
static inline B128 BMax32(B128 a, B128 b) { return BSelect(BGt32(a, b), a, b); }
// The two-chain rows' edge counts (signed 32-bit lanes).
static inline B128 BAdd32(B128 a, B128 b) { return FromU32(vaddq_u32(U32(a), U32(b))); }
template <int s> static inline B128 BBroadcast32(B128 a) { return FromU32(vdupq_laneq_u32(U32(a), s)); }
template <int n> static inline B128 BSar32(B128 a) { return vreinterpretq_u8_s32(vshrq_n_s32(vreinterpretq_s32_u8(a), n)); }
static inline int BLane0(B128 a) { return vgetq_lane_s32(vreinterpretq_s32_u8(a), 0); }
static inline int BMinLanes32(B128 a) { return vminvq_s32(vreinterpretq_s32_u8(a)); }
static inline int BMaxLanes32(B128 a) { return vmaxvq_s32(vreinterpretq_s32_u8(a)); }
#endif


#if GPATH_VEC_LEVEL == GPATH_VEC_AVX2 || GPATH_VEC_LEVEL == GPATH_VEC_AVX512
// One register per V256 and F64x4.

struct V256
{
    __m256i v;
};
static inline V256 Zero256() { return {_mm256_setzero_si256()}; }
static inline V256 Set8(uint8_t x) { return {_mm256_set1_epi8((char)x)}; }
static inline V256 Set16(int x) { return {_mm256_set1_epi16((short)x)}; }
static inline V256 Set32(uint32_t x) { return {_mm256_set1_epi32((int)x)}; }
static inline V256 Load256(const void *p) { return {_mm256_loadu_si256((const __m256i *)p)}; }
static inline void Store256(void *p, V256 a) { _mm256_storeu_si256((__m256i *)p, a.v); }
static inline V256 Load256Aligned(const void *p) { return {_mm256_load_si256((const __m256i *)p)}; }
// a itself, as a value the compiler must keep (in a register or a spill
// slot) rather than rebuild at each use: a loop's constants made once
// before it.
static inline V256 Held(V256 a)
{
    __asm__("" : "+v"(a.v));
    return a;
}
static inline void Store256Aligned(void *p, V256 a) { _mm256_store_si256((__m256i *)p, a.v); }
// Eight bytes from p, each in the low byte of a 32-bit lane.
static inline V256 Widen8To32(const uint8_t *p) { return {_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p))}; }
static inline V256 operator&(V256 a, V256 b) { return {_mm256_and_si256(a.v, b.v)}; }
static inline V256 operator|(V256 a, V256 b) { return {_mm256_or_si256(a.v, b.v)}; }
static inline V256 operator^(V256 a, V256 b) { return {_mm256_xor_si256(a.v, b.v)}; }
static inline V256 AndNot(V256 a, V256 b) { return {_mm256_andnot_si256(a.v, b.v)}; } // ~a & b
static inline V256 Add16(V256 a, V256 b) { return {_mm256_add_epi16(a.v, b.v)}; }
static inline V256 Sub16(V256 a, V256 b) { return {_mm256_sub_epi16(a.v, b.v)}; }
static inline V256 Mul16(V256 a, V256 b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
template <int n> static inline V256 Shr16(V256 a) { return {_mm256_srli_epi16(a.v, n)}; }
template <int n> static inline V256 Shl16(V256 a) { return {_mm256_slli_epi16(a.v, n)}; }
static inline V256 Sub32(V256 a, V256 b) { return {_mm256_sub_epi32(a.v, b.v)}; }
template <int n> static inline V256 Shl32(V256 a) { return {_mm256_slli_epi32(a.v, n)}; }
template <int n> static inline V256 Shr32(V256 a) { return {_mm256_srli_epi32(a.v, n)}; }
static inline V256 Eq32(V256 a, V256 b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
static inline V256 Gt32(V256 a, V256 b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
static inline V256 Eq8(V256 a, V256 b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
static inline V256 UnpackLo8(V256 a, V256 b) { return {_mm256_unpacklo_epi8(a.v, b.v)}; }
static inline V256 UnpackHi8(V256 a, V256 b) { return {_mm256_unpackhi_epi8(a.v, b.v)}; }
static inline V256 UnpackLo32(V256 a, V256 b) { return {_mm256_unpacklo_epi32(a.v, b.v)}; }
static inline V256 UnpackHi32(V256 a, V256 b) { return {_mm256_unpackhi_epi32(a.v, b.v)}; }
static inline V256 PackUS16(V256 a, V256 b) { return {_mm256_packus_epi16(a.v, b.v)}; }
// Mask ? a : b.
static inline V256 Select(V256 Mask, V256 a, V256 b) { return {_mm256_blendv_epi8(b.v, a.v, Mask.v)}; }
static inline bool AnySet(V256 a) { return !_mm256_testz_si256(a.v, a.v); }
static inline bool AllSet(V256 a) { return _mm256_movemask_epi8(a.v) == -1; }
static inline V256 Add8(V256 a, V256 b) { return {_mm256_add_epi8(a.v, b.v)}; }
// Each 128-bit half shifted up by n bytes, zeros in.
template <int n> static inline V256 ShlBytes(V256 a) { return {_mm256_slli_si256(a.v, n)}; }
// Lane 3 of each half's four 32-bit lanes in all four of that half.
static inline V256 Last32PerHalf(V256 a) { return {_mm256_shuffle_epi32(a.v, 0xFF)}; }
// Half 0 moved into half 1, zeros into half 0.
static inline V256 HalfUp(V256 a) { return {_mm256_permute2x128_si256(a.v, a.v, 0x08)}; }
// The last 32-bit lane (lane 7) in all eight.
static inline V256 Last32Everywhere(V256 a)
{
    return {_mm256_permute4x64_epi64(_mm256_shuffle_epi32(a.v, 0xFF), 0xFF)};
}
// The number of set bytes of mask m in half 0 and in half 1.
static inline void SetBytesPerHalf(V256 m, int &Lo, int &Hi)
{
    const unsigned Bits = (unsigned)_mm256_movemask_epi8(m.v);
    Lo = __builtin_popcount(Bits & 0xFFFF);
    Hi = __builtin_popcount(Bits >> 16);
}

struct F64x4
{
    __m256d v;
};
struct I32x4
{
    __m128i v;
};
static inline F64x4 Set4(double x) { return {_mm256_set1_pd(x)}; }
static inline F64x4 Load4(const double *p) { return {_mm256_loadu_pd(p)}; }
static inline F64x4 operator+(F64x4 a, F64x4 b) { return {_mm256_add_pd(a.v, b.v)}; }
static inline F64x4 operator*(F64x4 a, F64x4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
static inline F64x4 Min(F64x4 a, F64x4 b) { return {_mm256_min_pd(a.v, b.v)}; }
static inline F64x4 Max(F64x4 a, F64x4 b) { return {_mm256_max_pd(a.v, b.v)}; }
static inline F64x4 operator-(F64x4 a, F64x4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
static inline F64x4 operator/(F64x4 a, F64x4 b) { return {_mm256_div_pd(a.v, b.v)}; }
static inline F64x4 Sqrt(F64x4 a) { return {_mm256_sqrt_pd(a.v)}; }
static inline F64x4 Lanes4(double a, double b, double c, double d) { return {_mm256_setr_pd(a, b, c, d)}; }
// Whether a == b in every lane (false where either is NaN).
static inline bool AllEq(F64x4 a, F64x4 b) { return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)) == 15; }
static inline I32x4 TruncI32(F64x4 a) { return {_mm256_cvttpd_epi32(a.v)}; }
static inline I32x4 SetI(int x) { return {_mm_set1_epi32(x)}; }
static inline I32x4 LoadI(const int *p) { return {_mm_loadu_si128((const __m128i *)p)}; }
static inline void StoreI(int *p, I32x4 a) { _mm_storeu_si128((__m128i *)p, a.v); }
static inline I32x4 operator-(I32x4 a, I32x4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
static inline I32x4 Min(I32x4 a, I32x4 b) { return {_mm_min_epi32(a.v, b.v)}; }
static inline I32x4 Max(I32x4 a, I32x4 b) { return {_mm_max_epi32(a.v, b.v)}; }
static inline bool AllEq(I32x4 a, I32x4 b) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a.v, b.v)) == 0xFFFF; }
static inline I32x4 operator|(I32x4 a, I32x4 b) { return {_mm_or_si128(a.v, b.v)}; }
static inline I32x4 operator^(I32x4 a, I32x4 b) { return {_mm_xor_si128(a.v, b.v)}; }
static inline I32x4 AndNot(I32x4 a, I32x4 b) { return {_mm_andnot_si128(a.v, b.v)}; } // ~a & b
// NaN lanes become +0.0, the others stay.
static inline F64x4 ZeroNaN(F64x4 a) { return {_mm256_and_pd(a.v, _mm256_cmp_pd(a.v, a.v, _CMP_ORD_Q))}; }
static inline void StoreF(double *p, F64x4 a) { _mm256_storeu_pd(p, a.v); }
static inline F64x4 Abs(F64x4 a) { return {_mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)))}; }
// Masks: a <= b and a >= b (false where either is NaN); bit k of Bits is
// lane k's.
static inline F64x4 Le(F64x4 a, F64x4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
static inline F64x4 Ge(F64x4 a, F64x4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
static inline F64x4 operator&(F64x4 a, F64x4 b) { return {_mm256_and_pd(a.v, b.v)}; }
static inline F64x4 operator|(F64x4 a, F64x4 b) { return {_mm256_or_pd(a.v, b.v)}; }
static inline unsigned Bits(F64x4 m) { return (unsigned)_mm256_movemask_pd(m.v); }
// Whether any bit of any lane is set.
static inline bool AnyBits(F64x4 a) { return !_mm256_testz_si256(_mm256_castpd_si256(a.v), _mm256_castpd_si256(a.v)); }

// Eight floats.
struct F32x8
{
    __m256 v;
};
static inline F32x8 Set8f(float x) { return {_mm256_set1_ps(x)}; }
// The four doubles of Lo, then those of Hi, each rounded to float.
static inline F32x8 ToFloats(F64x4 Lo, F64x4 Hi) { return {_mm256_set_m128(_mm256_cvtpd_ps(Hi.v), _mm256_cvtpd_ps(Lo.v))}; }
static inline F32x8 operator-(F32x8 a, F32x8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
static inline F32x8 operator/(F32x8 a, F32x8 b) { return {_mm256_div_ps(a.v, b.v)}; }
static inline F32x8 operator+(F32x8 a, F32x8 b) { return {_mm256_add_ps(a.v, b.v)}; }
static inline F32x8 operator*(F32x8 a, F32x8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
static inline F32x8 Sqrt(F32x8 a) { return {_mm256_sqrt_ps(a.v)}; }
static inline F32x8 Abs(F32x8 a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
static inline F32x8 Min(F32x8 a, F32x8 b) { return {_mm256_min_ps(a.v, b.v)}; }
// The nearest integer (ties to even) of values below 2^31 in magnitude.
static inline F32x8 RoundNearest(F32x8 a) { return {_mm256_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
// Mask of a < b (false for NaN); bit k of Bits is lane k's.
static inline F32x8 Lt(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
static inline F32x8 operator&(F32x8 a, F32x8 b) { return {_mm256_and_ps(a.v, b.v)}; }
static inline unsigned Bits(F32x8 m) { return (unsigned)_mm256_movemask_ps(m.v); }
// Truncation toward zero into the eight 32-bit lanes (values in the int range).
static inline V256 TruncI32(F32x8 a) { return {_mm256_cvttps_epi32(a.v)}; }
// Lo's four ints in lanes 0..3, Hi's in 4..7.
static inline V256 Join(I32x4 Lo, I32x4 Hi) { return {_mm256_inserti128_si256(_mm256_castsi128_si256(Lo.v), Hi.v, 1)}; }
// Two chains' quantized crossings at once: signed 32-bit lanes' minimum
// and maximum, the two halves apart.
static inline V256 Min32(V256 a, V256 b) { return {_mm256_min_epi32(a.v, b.v)}; }
static inline V256 Max32(V256 a, V256 b) { return {_mm256_max_epi32(a.v, b.v)}; }
static inline I32x4 LoHalf(V256 a) { return {_mm256_castsi256_si128(a.v)}; }
static inline I32x4 HiHalf(V256 a) { return {_mm256_extracti128_si256(a.v, 1)}; }
// Base[Idx[k]] in lane k.
static inline V256 Gather32(const uint32_t *Base, V256 Idx) { return {_mm256_i32gather_epi32((const int *)Base, Idx.v, 4)}; }
// Bit k: the top bit of 32-bit lane k (a mask lane's).
static inline unsigned Bits32(V256 m) { return (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(m.v)); }
static inline void Store256Lanes(uint32_t *p, V256 a) { _mm256_storeu_si256((__m256i *)p, a.v); }
// The two-chain rows' edge counts: signed 32-bit lanes; lane s of each
// half in all four lanes of that half.
static inline V256 Add32(V256 a, V256 b) { return {_mm256_add_epi32(a.v, b.v)}; }
template <int s> static inline V256 Broadcast32PerHalf(V256 a) { return {_mm256_shuffle_epi32(a.v, s * 0x55)}; }
// ... and the spans' bounds: I32x4 lanes as signed; a mask's four bits.
static inline I32x4 operator+(I32x4 a, I32x4 b) { return {_mm_add_epi32(a.v, b.v)}; }
template <int n> static inline I32x4 Sar(I32x4 a) { return {_mm_srai_epi32(a.v, n)}; }
static inline I32x4 Gt(I32x4 a, I32x4 b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
static inline unsigned Bits(I32x4 m) { return (unsigned)_mm_movemask_ps(_mm_castsi128_ps(m.v)); }
static inline int Lane0(I32x4 a) { return _mm_cvtsi128_si32(a.v); }
static inline int MinLanes(I32x4 a)
{
    const __m128i m = _mm_min_epi32(a.v, _mm_shuffle_epi32(a.v, 0x4E));
    return _mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}
static inline int MaxLanes(I32x4 a)
{
    const __m128i m = _mm_max_epi32(a.v, _mm_shuffle_epi32(a.v, 0x4E));
    return _mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}

#if GPATH_VEC_LEVEL == GPATH_VEC_AVX512
static const int kWide = 64;
struct VWide
{
    __m512i v;
};
static inline VWide SetWide32(uint32_t x) { return {_mm512_set1_epi32((int)x)}; }
static inline VWide LoadWide(const void *p) { return {_mm512_loadu_si512(p)}; }
static inline VWide LoadWideAligned(const void *p) { return {_mm512_load_si512(p)}; }
static inline void StoreWide(void *p, VWide a) { _mm512_storeu_si512(p, a.v); }
static inline void StoreWideAligned(void *p, VWide a) { _mm512_store_si512(p, a.v); }
static inline VWide operator&(VWide a, VWide b) { return {_mm512_and_si512(a.v, b.v)}; }
static inline VWide operator|(VWide a, VWide b) { return {_mm512_or_si512(a.v, b.v)}; }
static inline bool AllBytesAre(VWide a, VWide b) { return _mm512_cmpeq_epi8_mask(a.v, b.v) == ~0ull; }
// The coverage planes' prefix, sixteen pixels of four quarter bytes at once.
static inline VWide ZeroWide() { return {_mm512_setzero_si512()}; }
static inline VWide operator^(VWide a, VWide b) { return {_mm512_xor_si512(a.v, b.v)}; }
// (The zero-masked forms: g++ 12 warns of the unmasked ones' undefined
// source operand.)
template <int n> static inline VWide Shl32Wide(VWide a) { return {_mm512_maskz_slli_epi32((__mmask16)-1, a.v, n)}; }
template <int n> static inline VWide Shr32Wide(VWide a) { return {_mm512_maskz_srli_epi32((__mmask16)-1, a.v, n)}; }
// The sixteen 32-bit lanes moved up by n lanes, zeros in.
template <int n> static inline VWide LanesUpWide(VWide a)
{
    return {_mm512_maskz_alignr_epi32((__mmask16)-1, a.v, _mm512_setzero_si512(), 16 - n)};
}
// Lane 15 in all sixteen.
static inline VWide Last32Wide(VWide a)
{
    return {_mm512_maskz_permutexvar_epi32((__mmask16)-1, _mm512_set1_epi32(15), a.v)};
}
// Each 32-bit lane's low byte in its four bytes.
static inline VWide LowByteEverywhereWide(VWide a)
{
    return {_mm512_shuffle_epi8(a.v, _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0))};
}
// The sixteen bytes of a in each 128-bit quarter.
static inline VWide BroadcastWide(B128 a) { return {_mm512_maskz_broadcast_i32x4((__mmask16)-1, a)}; }
// Lane 0.
static inline uint32_t Low32Wide(VWide a)
{
    return (uint32_t)_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32((__mmask8)-1, a.v, 0));
}
// Bit i set where byte i is not 0.
static inline uint64_t NonZeroBytesWide(VWide a) { return _mm512_test_epi8_mask(a.v, a.v); }
static inline VWide Add8Wide(VWide a, VWide b) { return {_mm512_add_epi8(a.v, b.v)}; }
// The number of bytes not 0 in each 16-byte quarter of a, quarter i in
// byte i of the result: a byte's 1 or 0, summed over each 8 bytes, the two
// sums of a quarter added.
static inline uint32_t NonZeroPerQuarterWide(VWide a)
{
    const __m512i Ones = _mm512_min_epu8(a.v, _mm512_set1_epi8(1));
    const __m512i Eights = _mm512_sad_epu8(Ones, _mm512_setzero_si512());
    const __m128i Halves = _mm512_maskz_cvtepi64_epi8((__mmask8)-1, Eights);
    const __m128i Quarters = _mm_maddubs_epi16(Halves, _mm_set1_epi8(1));
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(Quarters, Quarters));
}
// Each byte (0 .. 15) looked up in the sixteen bytes of Table.
static inline VWide LookupBytesWide(B128 Table, VWide a)
{
    return {_mm512_shuffle_epi8(BroadcastWide(Table).v, a.v)};
}
// The sum of each 32-bit lane's four bytes (each small), one byte per lane.
static inline B128 LaneByteSumsWide(VWide a)
{
    const __m512i Sums = _mm512_madd_epi16(_mm512_maddubs_epi16(a.v, _mm512_set1_epi8(1)), _mm512_set1_epi16(1));
    return _mm512_maskz_cvtepi32_epi8((__mmask16)-1, Sums);
}
// The solid span's mixed groups, sixteen pixels at once (the 16-bit lane
// forms of the eight-pixel blend).
static inline VWide Set16Wide(int x) { return {_mm512_set1_epi16((short)x)}; }
static inline VWide Add16Wide(VWide a, VWide b) { return {_mm512_maskz_add_epi16((__mmask32)-1, a.v, b.v)}; }
static inline VWide Sub16Wide(VWide a, VWide b) { return {_mm512_maskz_sub_epi16((__mmask32)-1, a.v, b.v)}; }
static inline VWide Mul16Wide(VWide a, VWide b) { return {_mm512_maskz_mullo_epi16((__mmask32)-1, a.v, b.v)}; }
template <int n> static inline VWide Shr16Wide(VWide a) { return {_mm512_maskz_srli_epi16((__mmask32)-1, a.v, n)}; }
template <int n> static inline VWide Shl16Wide(VWide a) { return {_mm512_maskz_slli_epi16((__mmask32)-1, a.v, n)}; }
static inline VWide Sub32Wide(VWide a, VWide b) { return {_mm512_maskz_sub_epi32((__mmask16)-1, a.v, b.v)}; }
// ~a & b.
static inline VWide AndNotWide(VWide a, VWide b) { return {_mm512_maskz_andnot_epi32((__mmask16)-1, a.v, b.v)}; }
// IfEq in the 32-bit lanes where a equals b, Else in the others.
static inline VWide SelectEq32Wide(VWide a, VWide b, VWide IfEq, VWide Else)
{
    return {_mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(a.v, b.v), Else.v, IfEq.v)};
}
// Sixteen bytes from p, each in the low byte of a 32-bit lane.
static inline VWide Widen16To32Wide(const uint8_t *p)
{
    return {_mm512_maskz_cvtepu8_epi32((__mmask16)-1, _mm_loadu_si128((const __m128i *)p))};
}
// Whether some 32-bit lane of a (unsigned) exceeds Limit.
static inline bool AnyAbove32Wide(VWide a, uint32_t Limit)
{
    return _mm512_cmpgt_epu32_mask(a.v, _mm512_set1_epi32((int)Limit)) != 0;
}
// Eight doubles: two chains' table rows quantized at once.
struct F64x8
{
    __m512d v;
};
static inline F64x8 Set8d(double x) { return {_mm512_set1_pd(x)}; }
static inline F64x8 Join8(F64x4 Lo, F64x4 Hi)
{
    return {_mm512_maskz_insertf64x4((__mmask8)-1, _mm512_castpd256_pd512(Lo.v), Hi.v, 1)};
}
static inline F64x8 operator+(F64x8 a, F64x8 b) { return {_mm512_add_pd(a.v, b.v)}; }
static inline F64x8 operator*(F64x8 a, F64x8 b) { return {_mm512_mul_pd(a.v, b.v)}; }
static inline F64x8 Min(F64x8 a, F64x8 b) { return {_mm512_maskz_min_pd((__mmask8)-1, a.v, b.v)}; }
static inline F64x8 Max(F64x8 a, F64x8 b) { return {_mm512_maskz_max_pd((__mmask8)-1, a.v, b.v)}; }
static inline V256 TruncI32(F64x8 a) { return {_mm512_maskz_cvttpd_epi32((__mmask8)-1, a.v)}; }
#else
static const int kWide = 32;
typedef V256 VWide;
static inline VWide SetWide32(uint32_t x) { return Set32(x); }
static inline VWide LoadWide(const void *p) { return Load256(p); }
static inline VWide LoadWideAligned(const void *p) { return Load256Aligned(p); }
static inline void StoreWide(void *p, VWide a) { Store256(p, a); }
static inline void StoreWideAligned(void *p, VWide a) { Store256Aligned(p, a); }
static inline bool AllBytesAre(VWide a, VWide b) { return AllSet(Eq8(a, b)); }
#endif

#else // the 128-bit levels: V256 and F64x4 as two halves

struct V256
{
    B128 h[2];
};
static inline V256 Zero256() { return {{BZero(), BZero()}}; }
static inline V256 Set8(uint8_t x) { return {{BSet8(x), BSet8(x)}}; }
static inline V256 Set16(int x) { return {{BSet16(x), BSet16(x)}}; }
static inline V256 Set32(uint32_t x) { return {{BSet32(x), BSet32(x)}}; }
static inline V256 Held(V256 a)
{
#if GPATH_VEC_LEVEL == GPATH_VEC_NEON
    __asm__("" : "+w"(a.h[0]), "+w"(a.h[1]));
#else
    __asm__("" : "+x"(a.h[0]), "+x"(a.h[1]));
#endif
    return a;
}
static inline V256 Load256(const void *p) { return {{BLoad(p), BLoad((const uint8_t *)p + 16)}}; }
static inline void Store256(void *p, V256 a)
{
    BStore(p, a.h[0]);
    BStore((uint8_t *)p + 16, a.h[1]);
}
static inline V256 Load256Aligned(const void *p) { return {{BLoadAligned(p), BLoadAligned((const uint8_t *)p + 16)}}; }
static inline void Store256Aligned(void *p, V256 a)
{
    BStoreAligned(p, a.h[0]);
    BStoreAligned((uint8_t *)p + 16, a.h[1]);
}
static inline V256 Widen8To32(const uint8_t *p) { return {{BWiden8To32(p), BWiden8To32(p + 4)}}; }
#define GPATH_VEC_PAIR(Name, Op)                                                                                    \
    static inline V256 Name(V256 a, V256 b) { return {{Op(a.h[0], b.h[0]), Op(a.h[1], b.h[1])}}; }
GPATH_VEC_PAIR(operator&, BAnd)
GPATH_VEC_PAIR(operator|, BOr)
GPATH_VEC_PAIR(operator^, BXor)
GPATH_VEC_PAIR(AndNot, BAndNot)
GPATH_VEC_PAIR(Add16, BAdd16)
GPATH_VEC_PAIR(Sub16, BSub16)
GPATH_VEC_PAIR(Mul16, BMul16)
GPATH_VEC_PAIR(Sub32, BSub32)
GPATH_VEC_PAIR(Eq32, BEq32)
GPATH_VEC_PAIR(Gt32, BGt32)
GPATH_VEC_PAIR(Eq8, BEq8)
GPATH_VEC_PAIR(UnpackLo8, BUnpackLo8)
GPATH_VEC_PAIR(UnpackHi8, BUnpackHi8)
GPATH_VEC_PAIR(UnpackLo32, BUnpackLo32)
GPATH_VEC_PAIR(UnpackHi32, BUnpackHi32)
GPATH_VEC_PAIR(PackUS16, BPackUS16)
#undef GPATH_VEC_PAIR
template <int n> static inline V256 Shr16(V256 a) { return {{BShr16<n>(a.h[0]), BShr16<n>(a.h[1])}}; }
template <int n> static inline V256 Shl16(V256 a) { return {{BShl16<n>(a.h[0]), BShl16<n>(a.h[1])}}; }
template <int n> static inline V256 Shl32(V256 a) { return {{BShl32<n>(a.h[0]), BShl32<n>(a.h[1])}}; }
template <int n> static inline V256 Shr32(V256 a) { return {{BShr32<n>(a.h[0]), BShr32<n>(a.h[1])}}; }
static inline V256 Select(V256 m, V256 a, V256 b) { return {{BSelect(m.h[0], a.h[0], b.h[0]), BSelect(m.h[1], a.h[1], b.h[1])}}; }
static inline bool AnySet(V256 a) { return BAnySet(BOr(a.h[0], a.h[1])); }
static inline bool AllSet(V256 a) { return BAllSet(BAnd(a.h[0], a.h[1])); }
static inline V256 Add8(V256 a, V256 b) { return {{BAdd8(a.h[0], b.h[0]), BAdd8(a.h[1], b.h[1])}}; }
template <int n> static inline V256 ShlBytes(V256 a) { return {{BShlBytes<n>(a.h[0]), BShlBytes<n>(a.h[1])}}; }
static inline V256 Last32PerHalf(V256 a) { return {{BLast32Everywhere(a.h[0]), BLast32Everywhere(a.h[1])}}; }
static inline V256 HalfUp(V256 a) { return {{BZero(), a.h[0]}}; }
static inline V256 Last32Everywhere(V256 a)
{
    const B128 l = BLast32Everywhere(a.h[1]);
    return {{l, l}};
}
static inline void SetBytesPerHalf(V256 m, int &Lo, int &Hi)
{
    Lo = BSumBytes(BAnd(m.h[0], BSet8(1)));
    Hi = BSumBytes(BAnd(m.h[1], BSet8(1)));
}

struct F64x4
{
    D128 h[2];
};
struct I32x4
{
    B128 v;
};
static inline F64x4 Set4(double x) { return {{DSet(x), DSet(x)}}; }
static inline F64x4 Load4(const double *p) { return {{DLoad(p), DLoad(p + 2)}}; }
static inline F64x4 operator+(F64x4 a, F64x4 b) { return {{DAdd(a.h[0], b.h[0]), DAdd(a.h[1], b.h[1])}}; }
static inline F64x4 operator*(F64x4 a, F64x4 b) { return {{DMul(a.h[0], b.h[0]), DMul(a.h[1], b.h[1])}}; }
static inline F64x4 Min(F64x4 a, F64x4 b) { return {{DMin(a.h[0], b.h[0]), DMin(a.h[1], b.h[1])}}; }
static inline F64x4 Max(F64x4 a, F64x4 b) { return {{DMax(a.h[0], b.h[0]), DMax(a.h[1], b.h[1])}}; }
static inline F64x4 operator-(F64x4 a, F64x4 b) { return {{DSub(a.h[0], b.h[0]), DSub(a.h[1], b.h[1])}}; }
static inline F64x4 operator/(F64x4 a, F64x4 b) { return {{DDiv(a.h[0], b.h[0]), DDiv(a.h[1], b.h[1])}}; }
static inline F64x4 Sqrt(F64x4 a) { return {{DSqrt(a.h[0]), DSqrt(a.h[1])}}; }
static inline F64x4 Lanes4(double a, double b, double c, double d) { return {{DLanes(a, b), DLanes(c, d)}}; }
static inline bool AllEq(F64x4 a, F64x4 b) { return DAllEq(a.h[0], b.h[0]) && DAllEq(a.h[1], b.h[1]); }
static inline I32x4 TruncI32(F64x4 a) { return {DTruncI32(a.h[0], a.h[1])}; }
static inline I32x4 SetI(int x) { return {BSet32((uint32_t)x)}; }
static inline I32x4 LoadI(const int *p) { return {BLoad(p)}; }
static inline void StoreI(int *p, I32x4 a) { BStore(p, a.v); }
static inline I32x4 operator-(I32x4 a, I32x4 b) { return {BSub32(a.v, b.v)}; }
static inline I32x4 Min(I32x4 a, I32x4 b) { return {BMin32(a.v, b.v)}; }
static inline I32x4 Max(I32x4 a, I32x4 b) { return {BMax32(a.v, b.v)}; }
static inline bool AllEq(I32x4 a, I32x4 b) { return BAllSet(BEq32(a.v, b.v)); }
static inline I32x4 operator|(I32x4 a, I32x4 b) { return {BOr(a.v, b.v)}; }
static inline I32x4 operator^(I32x4 a, I32x4 b) { return {BXor(a.v, b.v)}; }
static inline I32x4 AndNot(I32x4 a, I32x4 b) { return {BAndNot(a.v, b.v)}; }
static inline F64x4 ZeroNaN(F64x4 a) { return {{DZeroNaN(a.h[0]), DZeroNaN(a.h[1])}}; }
static inline void StoreF(double *p, F64x4 a)
{
    DStore(p, a.h[0]);
    DStore(p + 2, a.h[1]);
}
static inline F64x4 Abs(F64x4 a) { return {{DAbs(a.h[0]), DAbs(a.h[1])}}; }
static inline F64x4 Le(F64x4 a, F64x4 b) { return {{DLe(a.h[0], b.h[0]), DLe(a.h[1], b.h[1])}}; }
static inline F64x4 Ge(F64x4 a, F64x4 b) { return {{DGe(a.h[0], b.h[0]), DGe(a.h[1], b.h[1])}}; }
static inline F64x4 operator&(F64x4 a, F64x4 b) { return {{DAnd(a.h[0], b.h[0]), DAnd(a.h[1], b.h[1])}}; }
static inline F64x4 operator|(F64x4 a, F64x4 b) { return {{DOr(a.h[0], b.h[0]), DOr(a.h[1], b.h[1])}}; }
static inline unsigned Bits(F64x4 m) { return DBits(m.h[0]) | DBits(m.h[1]) << 2; }
static inline bool AnyBits(F64x4 a) { return DAnyBits(DOr(a.h[0], a.h[1])); }

struct F32x8
{
    S128 h[2];
};
static inline F32x8 Set8f(float x) { return {{SSet(x), SSet(x)}}; }
static inline F32x8 ToFloats(F64x4 Lo, F64x4 Hi) { return {{SFromD(Lo.h[0], Lo.h[1]), SFromD(Hi.h[0], Hi.h[1])}}; }
static inline F32x8 operator-(F32x8 a, F32x8 b) { return {{SSub(a.h[0], b.h[0]), SSub(a.h[1], b.h[1])}}; }
static inline F32x8 operator/(F32x8 a, F32x8 b) { return {{SDiv(a.h[0], b.h[0]), SDiv(a.h[1], b.h[1])}}; }
static inline F32x8 operator+(F32x8 a, F32x8 b) { return {{SAdd(a.h[0], b.h[0]), SAdd(a.h[1], b.h[1])}}; }
static inline F32x8 operator*(F32x8 a, F32x8 b) { return {{SMul(a.h[0], b.h[0]), SMul(a.h[1], b.h[1])}}; }
static inline F32x8 Sqrt(F32x8 a) { return {{SSqrt(a.h[0]), SSqrt(a.h[1])}}; }
static inline F32x8 Abs(F32x8 a) { return {{SAbs(a.h[0]), SAbs(a.h[1])}}; }
static inline F32x8 Min(F32x8 a, F32x8 b) { return {{SMin(a.h[0], b.h[0]), SMin(a.h[1], b.h[1])}}; }
static inline F32x8 RoundNearest(F32x8 a) { return {{SRound(a.h[0]), SRound(a.h[1])}}; }
static inline F32x8 Lt(F32x8 a, F32x8 b) { return {{SLt(a.h[0], b.h[0]), SLt(a.h[1], b.h[1])}}; }
static inline F32x8 operator&(F32x8 a, F32x8 b) { return {{SAnd(a.h[0], b.h[0]), SAnd(a.h[1], b.h[1])}}; }
static inline unsigned Bits(F32x8 m) { return SBits(m.h[0]) | SBits(m.h[1]) << 4; }
static inline V256 TruncI32(F32x8 a) { return {{STrunc(a.h[0]), STrunc(a.h[1])}}; }
static inline V256 Join(I32x4 Lo, I32x4 Hi) { return {{Lo.v, Hi.v}}; }
static inline V256 Min32(V256 a, V256 b) { return {{BMin32(a.h[0], b.h[0]), BMin32(a.h[1], b.h[1])}}; }
static inline V256 Max32(V256 a, V256 b) { return {{BMax32(a.h[0], b.h[0]), BMax32(a.h[1], b.h[1])}}; }
static inline I32x4 LoHalf(V256 a) { return {a.h[0]}; }
static inline I32x4 HiHalf(V256 a) { return {a.h[1]}; }
static inline void Store256Lanes(uint32_t *p, V256 a) { Store256(p, a); }
// The two-chain rows' edge counts: signed 32-bit lanes; lane s of each
// half in all four lanes of that half.
static inline V256 Add32(V256 a, V256 b) { return {{BAdd32(a.h[0], b.h[0]), BAdd32(a.h[1], b.h[1])}}; }
template <int s> static inline V256 Broadcast32PerHalf(V256 a) { return {{BBroadcast32<s>(a.h[0]), BBroadcast32<s>(a.h[1])}}; }
// ... and the spans' bounds: I32x4 lanes as signed; a mask's four bits.
static inline I32x4 operator+(I32x4 a, I32x4 b) { return {BAdd32(a.v, b.v)}; }
template <int n> static inline I32x4 Sar(I32x4 a) { return {BSar32<n>(a.v)}; }
static inline I32x4 Gt(I32x4 a, I32x4 b) { return {BGt32(a.v, b.v)}; }
static inline unsigned Bits(I32x4 m) { return BBits32(m.v); }
static inline int Lane0(I32x4 a) { return BLane0(a.v); }
static inline int MinLanes(I32x4 a) { return BMinLanes32(a.v); }
static inline int MaxLanes(I32x4 a) { return BMaxLanes32(a.v); }
static inline V256 Gather32(const uint32_t *Base, V256 Idx)
{
    uint32_t k[8], c[8];
    Store256(k, Idx);
    for (int i = 0; i < 8; i++)
        c[i] = Base[k[i]];
    return Load256(c);
}
static inline unsigned Bits32(V256 m) { return BBits32(m.h[0]) | BBits32(m.h[1]) << 4; }

static const int kWide = 16;
struct VWide
{
    B128 v;
};
static inline VWide SetWide32(uint32_t x) { return {BSet32(x)}; }
static inline VWide LoadWide(const void *p) { return {BLoad(p)}; }
static inline VWide LoadWideAligned(const void *p) { return {BLoadAligned(p)}; }
static inline void StoreWide(void *p, VWide a) { BStore(p, a.v); }
static inline void StoreWideAligned(void *p, VWide a) { BStoreAligned(p, a.v); }
static inline VWide operator&(VWide a, VWide b) { return {BAnd(a.v, b.v)}; }
static inline VWide operator|(VWide a, VWide b) { return {BOr(a.v, b.v)}; }
static inline bool AllBytesAre(VWide a, VWide b) { return BAllSet(BEq8(a.v, b.v)); }
#endif
