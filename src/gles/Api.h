// The drawing layer's entry points: the OpenGL 1.x/2.x calls the program makes,
// carried out on OpenGL ES 3.0 (and so WebGL 2). Immediate mode and client arrays are
// batched into buffer objects, the matrix stacks, fog, texturing and the attribute
// stacks are kept here and handed to the layer's own shaders, lines of any width and
// meshes drawn in line mode become triangles. gles/Compat.h maps the desktop names
// onto these; the layer's own files include this header alone.
#pragma once

#include <GLES3/gl3.h>

// Handles are plain object names here, so they can be passed directly to ES shader and program
// calls.
typedef GLuint GLhandleARB;
typedef char GLcharARB;
typedef GLsizeiptr GLsizeiptrARB;
// ES defines no double type. The matrix calls take doubles, as desktop GL does, and hand them to
// the matrix builders.
typedef double GLdouble;
// vglClearDepth narrows this type to float for glClearDepthf.
typedef double GLclampd;

// Primitives, modes and capabilities ES does not have.
#define GL_QUADS 0x0007
// These primitive modes reach vglBegin and vglDrawArrays unchanged and are passed to the pipeline
// as they are.
#define GL_QUAD_STRIP 0x0008
#define GL_POLYGON 0x0009
// These are the values vglPolygonMode stores; the face argument passed with them is ignored.
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
// vglMatrixMode stores one of these, and vglGetIntegerv returns it under GL_MATRIX_MODE.
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
// vglGetFloatv answers these from the pipeline's three matrix stacks, never from ES.
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8
#define GL_MATRIX_MODE 0x0BA0
#define GL_CURRENT_COLOR 0x0B00
#define GL_POINT_SIZE 0x0B11
// Fog is kept only in ServerState and is read through vglFogf, vglFogi and vglFogfv; none of these
// names ever reaches ES.
#define GL_FOG 0x0B60
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66
// vglHint ignores every target, this one included.
#define GL_FOG_HINT 0x0C54
#define GL_EXP 0x0800
#define GL_EXP2 0x0801
#define GL_LIGHTING 0x0B50
// Enabling any of these reaches the default case of setCapability and is dropped, and vglIsEnabled
// reports GL_FALSE for them.
#define GL_LIGHT0 0x4000
#define GL_LINE_SMOOTH 0x0B20
#define GL_POINT_SMOOTH 0x0B10
#define GL_POLYGON_SMOOTH 0x0B41
#define GL_POLYGON_STIPPLE 0x0B42
#define GL_ALPHA_TEST 0x0BC0
#define GL_COLOR_LOGIC_OP 0x0BF2
#define GL_TEXTURE_1D 0x0DE0
#define GL_TEXTURE_GEN_S 0x0C60
#define GL_TEXTURE_GEN_T 0x0C61
// vglTexEnvi stores a value only for this target and name pair.
#define GL_TEXTURE_ENV 0x2300
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101
// vglShadeModel accepts these values and ignores them.
#define GL_SMOOTH 0x1D01
#define GL_FLAT 0x1D00
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_CLAMP 0x2900
// vglEnableClientState and vglDisableClientState accept these arrays, and texture coordinates
// follow the client active unit.
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_SECONDARY_COLOR_ARRAY 0x845E
// Attribute groups (glPushAttrib, glPushClientAttrib).
#define GL_CURRENT_BIT 0x00000001
#define GL_POINT_BIT 0x00000002
#define GL_LINE_BIT 0x00000004
#define GL_POLYGON_BIT 0x00000008
#define GL_LIGHTING_BIT 0x00000040
#define GL_FOG_BIT 0x00000080
#define GL_VIEWPORT_BIT 0x00000800
#define GL_TRANSFORM_BIT 0x00001000
// In restoreGroups this bit restores every enable flag, whichever other groups are in the mask.
#define GL_ENABLE_BIT 0x00002000
// Hints are not kept, so restoreGroups has nothing to restore for this group.
#define GL_HINT_BIT 0x00008000
#define GL_TEXTURE_BIT 0x00040000
#define GL_SCISSOR_BIT 0x00080000
// With every bit set, restoreGroups restores every group it knows.
#define GL_ALL_ATTRIB_BITS 0xFFFFFFFF
// These bits share values with the server groups above; they are read only by vglPopClientAttrib.
#define GL_CLIENT_PIXEL_STORE_BIT 0x00000001
#define GL_CLIENT_VERTEX_ARRAY_BIT 0x00000002
// Pixel and texture formats.
#define GL_BGR 0x80E0
#define GL_BGRA 0x80E1
#define GL_BGR_EXT GL_BGR
#define GL_BGRA_EXT GL_BGRA
#define GL_ALPHA8 0x803C
#define GL_LUMINANCE8 0x8040
#define GL_LUMINANCE8_ALPHA8 0x8045
#define GL_DEPTH_COMPONENT32 0x81A7
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
// The extension names of what ES 3.0 has in its core.
#define GL_ARRAY_BUFFER_ARB GL_ARRAY_BUFFER
#define GL_ELEMENT_ARRAY_BUFFER_ARB GL_ELEMENT_ARRAY_BUFFER
#define GL_PIXEL_PACK_BUFFER_ARB GL_PIXEL_PACK_BUFFER
#define GL_STATIC_DRAW_ARB GL_STATIC_DRAW
#define GL_STREAM_DRAW_ARB GL_STREAM_DRAW
#define GL_STREAM_READ_ARB GL_STREAM_READ
// vglMapBuffer ignores the access mode, so this value only needs to compile.
#define GL_READ_ONLY_ARB 0x88B8
#define GL_FRAMEBUFFER_EXT GL_FRAMEBUFFER
#define GL_RENDERBUFFER_EXT GL_RENDERBUFFER
#define GL_FRAMEBUFFER_BINDING_EXT GL_FRAMEBUFFER_BINDING
#define GL_COLOR_ATTACHMENT0_EXT GL_COLOR_ATTACHMENT0
#define GL_DEPTH_ATTACHMENT_EXT GL_DEPTH_ATTACHMENT
#define GL_FRAMEBUFFER_COMPLETE_EXT GL_FRAMEBUFFER_COMPLETE
#define GL_FRAMEBUFFER_UNSUPPORTED_EXT GL_FRAMEBUFFER_UNSUPPORTED
#define GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT
#define GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT
#define GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT 0x8CD9
#define GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT 0x8CDA
#define GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT 0x8CDB
#define GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT 0x8CDC
#define GL_VERTEX_SHADER_ARB GL_VERTEX_SHADER
#define GL_FRAGMENT_SHADER_ARB GL_FRAGMENT_SHADER
#define GL_OBJECT_COMPILE_STATUS_ARB GL_COMPILE_STATUS
#define GL_OBJECT_LINK_STATUS_ARB GL_LINK_STATUS
#define GL_PROGRAM_OBJECT_ARB 0x8B40

// Immediate mode and current values.
void vglBegin(GLenum mode);
void vglEnd();
void vglVertex2f(GLfloat x, GLfloat y);
void vglVertex3f(GLfloat x, GLfloat y, GLfloat z);
void vglColor3f(GLfloat r, GLfloat g, GLfloat b);
void vglColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void vglTexCoord2f(GLfloat s, GLfloat t);
void vglNormal3f(GLfloat x, GLfloat y, GLfloat z);

// Matrices.
void vglMatrixMode(GLenum mode);
void vglLoadIdentity();
void vglLoadMatrixf(const GLfloat* m);
void vglMultMatrixf(const GLfloat* m);
void vglPushMatrix();
void vglPopMatrix();
void vglTranslatef(GLfloat x, GLfloat y, GLfloat z);
void vglRotatef(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z);
void vglScalef(GLfloat x, GLfloat y, GLfloat z);
void vglOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void vglFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void vgluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);

// Fixed-function and render state.
void vglEnable(GLenum capability);
void vglDisable(GLenum capability);
GLboolean vglIsEnabled(GLenum capability);
void vglFogf(GLenum name, GLfloat value);
void vglFogi(GLenum name, GLint value);
void vglFogfv(GLenum name, const GLfloat* values);
void vglHint(GLenum target, GLenum mode);
void vglShadeModel(GLenum mode);
void vglTexEnvi(GLenum target, GLenum name, GLint value);
void vglLineWidth(GLfloat width);
void vglPointSize(GLfloat size);
void vglPolygonMode(GLenum face, GLenum mode);
void vglPushAttrib(GLbitfield mask);
void vglPopAttrib();
void vglPushClientAttrib(GLbitfield mask);
void vglPopClientAttrib();
void vglBlendFunc(GLenum source, GLenum destination);
void vglBlendColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void vglColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
void vglDepthMask(GLboolean flag);
void vglDepthFunc(GLenum function);
void vglViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void vglScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void vglClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void vglClearDepth(GLclampd depth);
void vglClear(GLbitfield mask);
void vglFlush();
void vglFinish();
void vglGetIntegerv(GLenum name, GLint* values);
void vglGetFloatv(GLenum name, GLfloat* values);

// Vertex arrays and buffers.
void vglEnableClientState(GLenum array);
void vglDisableClientState(GLenum array);
void vglClientActiveTexture(GLenum unit);
void vglVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void vglColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void vglNormalPointer(GLenum type, GLsizei stride, const void* pointer);
void vglSecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void vglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void vglEnableVertexAttribArray(GLuint index);
void vglDisableVertexAttribArray(GLuint index);
void vglVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                            GLsizei stride, const void* pointer);
// Both indexed and non-indexed draws go through the pipeline rather than straight to ES.
void vglDrawArrays(GLenum mode, GLint first, GLsizei count);
void vglDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void vglDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                          const void* indices);
void vglBindBuffer(GLenum target, GLuint buffer);
void vglBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void vglDeleteBuffers(GLsizei count, const GLuint* buffers);
// Only pack buffers map, and only to the local copy kept by vglBufferData.
void* vglMapBuffer(GLenum target, GLenum access);
GLboolean vglUnmapBuffer(GLenum target);

// Textures, pixels and framebuffers.
void vglBindTexture(GLenum target, GLuint texture);
void vglActiveTexture(GLenum unit);
void vglDeleteTextures(GLsizei count, const GLuint* textures);
void vglTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                   GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
void vglTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLenum format, GLenum type, const void* pixels);
GLint vgluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const void* pixels);
void vglTexParameteri(GLenum target, GLenum name, GLint value);
void vglTexParameterf(GLenum target, GLenum name, GLfloat value);
void vglPixelStorei(GLenum name, GLint value);
void vglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                   void* pixels);
void vglReadBuffer(GLenum source);
void vglBindFramebuffer(GLenum target, GLuint framebuffer);
void vglFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget,
                             GLuint texture, GLint level);
void vglFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                GLuint renderbuffer);
void vglRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height);
bool vglHasExtension(const char* name);

// Shader objects under their ARB names.
GLhandleARB vglCreateShaderObject(GLenum stage);
void vglShaderSource(GLhandleARB shader, GLsizei count, const GLcharARB* const* strings,
                     const GLint* lengths);
void vglGetObjectParameteriv(GLhandleARB object, GLenum name, GLint* value);
void vglGetInfoLog(GLhandleARB object, GLsizei size, GLsizei* length, GLcharARB* log);
void vglDeleteObject(GLhandleARB object);
void vglLinkProgram(GLhandleARB program);
void vglUseProgram(GLhandleARB program);
// Every name returns the current program.
GLhandleARB vglGetHandle(GLenum name);
// The value is forwarded directly to ES.
void vglUniform1i(GLint location, GLint value);

// Whatever was batched is drawn now; the platform calls it before presenting a frame.
void vglSubmit();
