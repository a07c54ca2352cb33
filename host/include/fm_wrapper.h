/* The host's plug-in library, as the module sees it.
 *
 * These are our own declarations of the operations the module calls on the
 * database host.  Every operation takes an error record as its last argument:
 * the caller sets {version 1, code 0}; the library writes a non-zero code on
 * failure (1: out of memory, 2: general failure).
 *
 * Objects returned by a Constructor belong to the caller, who releases them
 * with the family's Delete.  Objects returned by DataVect_At*,
 * Data_GetLocale and CharacterStyle_GetColor stay the host's.
 */
#ifndef FM_WRAPPER_H
#define FM_WRAPPER_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(FMW_BUILDING_LIBRARY)
#define FMW_API __declspec(dllexport)
#else
#define FMW_API __declspec(dllimport)
#endif
#else
#define FMW_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FM_Error {
    int32_t version; /* always 1 */
    int32_t code;    /* 0 on success */
} FM_Error;

enum { FM_ERROR_NONE = 0, FM_ERROR_OUT_OF_MEMORY = 1, FM_ERROR_GENERAL = 2 };

typedef uint16_t FM_Unichar;

typedef struct FM_Text FM_Text;
typedef struct FM_Data FM_Data;
typedef struct FM_DataVect FM_DataVect;
typedef struct FM_FixPt FM_FixPt;
typedef struct FM_Locale FM_Locale;
typedef struct FM_QuadChar FM_QuadChar;
typedef struct FM_CharacterStyle FM_CharacterStyle;
typedef struct FM_Color FM_Color;
typedef struct FM_ExprEnv FM_ExprEnv;

/* How the host calls a registered function.  On 32-bit Windows the host
 * calls it as stdcall: the function removes its 16 bytes of arguments from the
 * stack.  Everywhere else it is the platform's plain C convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define FM_CALLBACK __stdcall
#else
#define FM_CALLBACK
#endif

/* A registered calculation function: returns the host error code. */
typedef int16_t(FM_CALLBACK* FM_ExternalFunction)(int16_t functionId, const FM_ExprEnv* env,
                                                  const FM_DataVect* parameters, FM_Data* result);

/* Text */
FMW_API FM_Text* FM_Text_Constructor1(FM_Error* error);
FMW_API void FM_Text_Delete(FM_Text* text, FM_Error* error);
FMW_API void FM_Text_Assign(FM_Text* text, const char* bytes, int32_t encoding, FM_Error* error);
FMW_API void FM_Text_AssignUnicode(FM_Text* text, const FM_Unichar* units, FM_Error* error);
FMW_API uint32_t FM_Text_GetSize(const FM_Text* text, FM_Error* error);
FMW_API void FM_Text_GetUnicode(const FM_Text* text, FM_Unichar* buffer, uint32_t position, uint32_t count,
                                FM_Error* error);
FMW_API uint32_t FM_Text_Find(const FM_Text* text, const FM_Text* sought, uint32_t start, FM_Error* error);
FMW_API void FM_Text_DeleteText(FM_Text* text, uint32_t position, uint32_t count, FM_Error* error);
FMW_API void FM_Text_GetStyle(const FM_Text* text, FM_CharacterStyle* style, uint32_t position,
                              FM_Error* error);

/* Data (a calculation value) */
FMW_API const FM_Locale* FM_Data_GetLocale(const FM_Data* data, FM_Error* error);
FMW_API void FM_Data_SetAsText(FM_Data* data, const FM_Text* text, const FM_Locale* locale, int32_t type,
                               FM_Error* error);

/* DataVect (the parameters of a call) */
FMW_API uint32_t FM_DataVect_Size(const FM_DataVect* vector, FM_Error* error);
FMW_API const FM_Data* FM_DataVect_At(const FM_DataVect* vector, uint32_t index, FM_Error* error);
FMW_API const FM_Text* FM_DataVect_AtAsText(const FM_DataVect* vector, uint32_t index, FM_Error* error);
FMW_API const FM_FixPt* FM_DataVect_AtAsNumber(const FM_DataVect* vector, uint32_t index, FM_Error* error);

/* FixPt (a number) */
FMW_API FM_FixPt* FM_FixPt_Constructor1(int32_t value, int32_t precision, FM_Error* error);
FMW_API void FM_FixPt_AssignFixPt(FM_FixPt* number, const FM_FixPt* source, FM_Error* error);
FMW_API int32_t FM_FixPt_AsLong(const FM_FixPt* number, FM_Error* error);
FMW_API void FM_FixPt_Delete(FM_FixPt* number, FM_Error* error);

/* Locale */
FMW_API FM_Locale* FM_Locale_Constructor1(int32_t type, FM_Error* error);
FMW_API void FM_Locale_Delete(FM_Locale* locale, FM_Error* error);

/* QuadChar (the plug-in identifier) */
FMW_API FM_QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, FM_Error* error);
FMW_API void FM_QuadChar_Delete(FM_QuadChar* quad, FM_Error* error);

/* ExprEnv (registration); both answer the host's error code for the request */
FMW_API int16_t FM_ExprEnv_RegisterExternalFunction(const FM_QuadChar* pluginId, int16_t functionId,
                                                    const FM_Text* name, const FM_Text* prototype,
                                                    int16_t minParams, int16_t maxParams, uint32_t flags,
                                                    FM_ExternalFunction handler, FM_Error* error);
FMW_API int16_t FM_ExprEnv_UnRegisterExternalFunction(const FM_QuadChar* pluginId, int16_t functionId,
                                                      FM_Error* error);

/* CharacterStyle */
FMW_API FM_CharacterStyle* FM_CharacterStyle_Constructor1(FM_Error* error);
FMW_API void FM_CharacterStyle_Delete(FM_CharacterStyle* style, FM_Error* error);
FMW_API uint16_t FM_CharacterStyle_GetFont(const FM_CharacterStyle* style, FM_Error* error);
FMW_API uint16_t FM_CharacterStyle_GetFace(const FM_CharacterStyle* style, FM_Error* error);
FMW_API uint16_t FM_CharacterStyle_GetSize(const FM_CharacterStyle* style, FM_Error* error);
FMW_API const FM_Color* FM_CharacterStyle_GetColor(const FM_CharacterStyle* style, FM_Error* error);

/* Color */
FMW_API FM_Color* FM_Color_Constructor3(const FM_Color* source, FM_Error* error);
FMW_API void FM_Color_Delete(FM_Color* color, FM_Error* error);
FMW_API uint8_t FM_Color_GetRed(const FM_Color* color, FM_Error* error);
FMW_API uint8_t FM_Color_GetGreen(const FM_Color* color, FM_Error* error);
FMW_API uint8_t FM_Color_GetBlue(const FM_Color* color, FM_Error* error);

#ifdef __cplusplus
}
#endif

#endif /* FM_WRAPPER_H */
