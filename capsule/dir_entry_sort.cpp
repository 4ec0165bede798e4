// Introsort: median-of-three quicksort that keeps the larger part on a small explicit stack,
// heapsort when a range partitions badly too often, insertion sort for short ranges.
#include "capsule/dir_entry_sort.h"

#include "capsule/dir_entry_order.h"
#include "common/base/precondition.h"

typedef EFI_FILE_INFO* ENTRY;

static constexpr UINTN SHORT_RANGE = 16;
// Continuing with the smaller part at least halves the range at each level, so a count below
// 2^32 never needs more than 32 waiting ranges.
static constexpr UINTN STACK_DEPTH = 32;

static VOID Swap(ENTRY* A, ENTRY* B) {
  ENTRY T = *A;
  *A = *B;
  *B = T;
}

static VOID InsertionSort(ENTRY* A, UINTN N) {
  for (UINTN I = 1; I < N; I++) {
    ENTRY X = A[I];
    UINTN J = I;
    while (J > 0 && CompareDirEntries(X, A[J - 1]) < 0) {
      A[J] = A[J - 1];
      J--;
    }
    A[J] = X;
  }
}

static VOID SiftDown(ENTRY* A, UINTN Root, UINTN N) {
  while (2 * Root + 1 < N) {
    UINTN Child = 2 * Root + 1;
    if (Child + 1 < N && CompareDirEntries(A[Child], A[Child + 1]) < 0) {
      Child++;
    }
    if (CompareDirEntries(A[Root], A[Child]) >= 0) {
      return;
    }
    Swap(&A[Root], &A[Child]);
    Root = Child;
  }
}

static VOID HeapSort(ENTRY* A, UINTN N) {
  for (UINTN I = N / 2; I > 0; I--) {
    SiftDown(A, I - 1, N);
  }
  for (UINTN End = N; End > 1; End--) {
    Swap(&A[0], &A[End - 1]);
    SiftDown(A, 0, End - 1);
  }
}

// Hoare partition around the median of the first, middle and last entries. Returns K with
// 1 <= K < N: A[0..K) holds no entry above the pivot, A[K..N) none below it. The scans are
// bounded by the range and K is kept inside it, so that a comparator that is no strict weak
// order (".." goes before every entry, itself included) cannot run them past the array.
static UINTN Partition(ENTRY* A, UINTN N) {
  UINTN Mid = N / 2;
  if (CompareDirEntries(A[Mid], A[0]) < 0) {
    Swap(&A[Mid], &A[0]);
  }
  if (CompareDirEntries(A[N - 1], A[Mid]) < 0) {
    Swap(&A[N - 1], &A[Mid]);
    if (CompareDirEntries(A[Mid], A[0]) < 0) {
      Swap(&A[Mid], &A[0]);
    }
  }
  ENTRY Pivot = A[Mid];
  UINTN I = 0;
  UINTN J = N - 1;
  for (;;) {
    while (I < N - 1 && CompareDirEntries(A[I], Pivot) < 0) {
      I++;
    }
    while (J > 0 && CompareDirEntries(A[J], Pivot) > 0) {
      J--;
    }
    if (I >= J) {
      return J + 1 < N ? J + 1 : N - 1;
    }
    Swap(&A[I], &A[J]);
    I++;
    J--;
  }
}

struct SORT_RANGE {
  UINT32 Start;
  UINT32 Count;
  UINT32 DepthLeft;
};

VOID SortDirEntries(EFI_FILE_INFO** Entries, UINTN Count) {
  if (Entries == nullptr || Count < 2) {
    return;
  }
  DXE_PRECONDITION(Count <= 0xFFFFFFFFULL);
  UINT32 Depth = 0;
  for (UINTN N = Count; N > 1; N >>= 1) {
    Depth += 2;
  }
  SORT_RANGE Stack[STACK_DEPTH];
  UINTN Top = 0;
  Stack[Top++] = {0, static_cast<UINT32>(Count), Depth};
  while (Top > 0) {
    SORT_RANGE Range = Stack[--Top];
    while (Range.Count > SHORT_RANGE) {
      if (Range.DepthLeft == 0) {
        HeapSort(Entries + Range.Start, Range.Count);
        Range.Count = 0;
        break;
      }
      Range.DepthLeft--;
      UINT32 K = static_cast<UINT32>(Partition(Entries + Range.Start, Range.Count));
      SORT_RANGE Left = {Range.Start, K, Range.DepthLeft};
      SORT_RANGE Right = {Range.Start + K, Range.Count - K, Range.DepthLeft};
      // the larger part waits on the stack; the smaller, at most half, is sorted first
      DXE_PRECONDITION(Top < STACK_DEPTH);
      if (Left.Count >= Right.Count) {
        Stack[Top++] = Left;
        Range = Right;
      } else {
        Stack[Top++] = Right;
        Range = Left;
      }
    }
    InsertionSort(Entries + Range.Start, Range.Count);
  }
}
