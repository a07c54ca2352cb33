/* Controls of the stand-in host library, for the host program and the tests.
 *
 * The module never calls these, and they are not counted as host calls.
 *
 * Requests are per thread: FMH_Request_Begin starts a request on the calling
 * thread, and the host-call counter, the fault and the count of live objects
 * belong to that thread's current request alone.  A thread that never began
 * a request has one anyway, with no fault.  Everything else (the objects and
 * the registered functions) is shared and guarded by one lock, so requests
 * may run on several threads at once.
 *
 * Host-side objects made here are never counted as the module's objects, and
 * the module may not release or change them.  Handing a null, unknown or
 * wrong object to these calls is a bug in the caller and aborts like a
 * misuse by the module.
 *
 * Nothing is thrown out of these calls or the FM_ operations.  When memory
 * runs out, an operation writes code 1 into its error record; a control here
 * that makes something answers null (or 0) and makes nothing.
 */
#ifndef HOST_CONTROL_H
#define HOST_CONTROL_H

#include "fm_wrapper.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Requests */

/* Starts a request on this thread: both counters go back to 0.  The failCall-th
 * host call of the request (counted from 1; 0 for none) writes failCode into
 * its error record and has no other effect, except that a failing Delete still
 * releases its object. */
FMW_API void FMH_Request_Begin(uint32_t failCall, int32_t failCode);
/* Host calls the module made during this thread's current request. */
FMW_API uint32_t FMH_Request_HostCalls(void);
/* Objects the module constructed during this request and has not released. */
FMW_API int32_t FMH_Request_LiveObjects(void);
/* Objects the module constructed and has not released, on all threads and
 * in all requests. */
FMW_API int32_t FMH_LiveModuleObjects(void);

/* Allocations */

/* The count-th allocation that the library makes on this thread from now on
 * (counted from 1; 0 for none) fails as if memory had run out, in the
 * operations and in these controls alike.  Answers how many allocations the
 * previous setting still had to go: 0 once it has failed one. */
FMW_API uint32_t FMH_FailAllocation(uint32_t count);
/* The bytes that the library's allocations hold now, on all threads: its
 * objects, texts, results and registrations. */
FMW_API uint64_t FMH_AllocatedBytes(void);

/* Styled texts */

typedef struct FMH_Style {
    uint16_t font;
    uint16_t face;
    uint16_t size;
    uint32_t color; /* 0x00RRGGBB */
} FMH_Style;

/* The style of every text the module makes: font 0, face 0, size 12, black. */
FMW_API FMH_Style FMH_PlainStyle(void);

/* A run covers the positions from its start up to the next run's start, the
 * last run up to the end of the text; starts must not decrease.  Positions
 * before the first run are plain. */
typedef struct FMH_StyleRun {
    uint32_t start;
    FMH_Style style;
} FMH_StyleRun;

/* A host text holding the units; positions at or past its end report the
 * tail style (plain when tail is null).  units may be null when length is 0.
 * The text keeps the runs, not a style per unit.  Null when memory runs out. */
FMW_API FM_Text* FMH_Text_Create(const FM_Unichar* units, uint32_t length, const FMH_StyleRun* runs,
                                 uint32_t runCount, const FMH_Style* tail);
/* Frees a text made by FMH_Text_Create that was not handed to a value. */
FMW_API void FMH_Text_Free(FM_Text* text);

/* Values */

/* A parameter value holding the text (taken over), with its own locale; read
 * as a number it is the text's leading decimal number: optional spaces, an
 * optional sign, then digits with an optional fraction (0 when there is none).
 * Null when memory runs out; the text is freed then. */
FMW_API FM_Data* FMH_Data_CreateFromText(FM_Text* text);
/* A parameter value holding a number; text (taken over) is how it reads as
 * text.  Null when memory runs out; the text is freed then. */
FMW_API FM_Data* FMH_Data_CreateFromNumber(double number, FM_Text* text);
/* An empty result value, or null. */
FMW_API FM_Data* FMH_Data_CreateResult(void);
/* Frees a value that was not appended to a vector. */
FMW_API void FMH_Data_Free(FM_Data* value);

enum {
    FMH_RESULT_NONE = 0,      /* nothing stored */
    FMH_RESULT_PARAMETER = 1, /* stored with the locale of a parameter value */
    FMH_RESULT_OWN = 2        /* stored with a locale the module constructed */
};

/* What the module stored in a result: answers FMH_RESULT_*; *units and *length
 * (either may be null) receive the stored text, valid until the result is set
 * again or freed. */
FMW_API int32_t FMH_Data_StoredText(const FM_Data* result, const FM_Unichar** units, uint32_t* length);

/* The value of a number object, for checks. */
FMW_API double FMH_FixPt_Value(const FM_FixPt* number);

/* Parameter vectors */

/* An empty vector, or null. */
FMW_API FM_DataVect* FMH_DataVect_Create(void);
/* Appends a parameter value, which the vector then owns, and answers 1; when
 * memory runs out, answers 0 and frees the value. */
FMW_API int32_t FMH_DataVect_Append(FM_DataVect* vector, FM_Data* value);
/* Frees the vector and its values. */
FMW_API void FMH_DataVect_Free(FM_DataVect* vector);

/* Registered functions */

typedef struct FMH_Function {
    char pluginId[4];
    int16_t id;
    const FM_Unichar* name;
    uint32_t nameLength;
    const FM_Unichar* prototype;
    uint32_t prototypeLength;
    int16_t minParams;
    int16_t maxParams;
    uint32_t flags;
    FM_ExternalFunction handler;
} FMH_Function;

typedef struct FMH_FunctionList FMH_FunctionList;

/* A copy of what is registered now, in ascending id (then plug-in id), or null. */
FMW_API FMH_FunctionList* FMH_Functions_List(void);
FMW_API uint32_t FMH_FunctionList_Size(const FMH_FunctionList* list);
/* Fills *function with entry index (its texts live as long as the list);
 * answers 0 when index is out of range. */
FMW_API int FMH_FunctionList_At(const FMH_FunctionList* list, uint32_t index, FMH_Function* function);
FMW_API void FMH_FunctionList_Free(FMH_FunctionList* list);

/* The handler registered under exactly this name (the lowest id when several
 * are), or null; *functionId (may be null) receives its id. */
FMW_API FM_ExternalFunction FMH_Functions_Find(const FM_Unichar* name, uint32_t length, int16_t* functionId);
/* Fills *function with the entry registered under exactly this name (the
 * lowest id when several are), whose texts live until the registrations
 * change; answers 0 when there is none. */
FMW_API int FMH_Functions_Lookup(const FM_Unichar* name, uint32_t length, FMH_Function* function);
/* Forgets every registration, so that tests start clean. */
FMW_API void FMH_Functions_Clear(void);

/* Calls a handler the way the host does, with a dummy environment.  While it
 * runs, "parameter" locales are those of this vector's values.  A handler
 * that lets an exception out misuses the host like any other bug. */
FMW_API int16_t FMH_Invoke(FM_ExternalFunction handler, int16_t functionId, const FM_DataVect* parameters,
                           FM_Data* result);

#ifdef __cplusplus
}
#endif

#endif /* HOST_CONTROL_H */
