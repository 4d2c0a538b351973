/* ldapaux: a synchronous LDAP extended operation on a connection that the
 * python-ldap binding opened.
 *
 *   import ldap, ldapaux
 *   conn = ldap.initialize(uri); conn.simple_bind_s(dn, password)
 *   name, value = ldapaux.extended_operation_s(conn, "1.3.6.1.4.1.4203.1.11.3", None)
 *
 * The binding has no call for arbitrary extended operations, so this module
 * reaches the binding's C-level connection object (the "_l" entry of the
 * connection's instance dictionary) and calls the LDAP library on its handle.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <ldap.h>

/* The binding's C-level connection object, field for field. */
typedef struct {
  PyObject_HEAD
  LDAP* ldap;
  PyThreadState* _save; /* set while a call runs inside the LDAP library */
  int valid;            /* 0 once the connection was unbound */
} LDAPObject;

/* The binding's connection type, learned from a connection of its own making:
 * the binding does not export it, and nothing else may be taken for one. */
static PyTypeObject* g_pLdapType = NULL;

static PyTypeObject* LdapConnectionType(void) {
  if (g_pLdapType) return g_pLdapType;
  PyObject* module = PyImport_ImportModule("_ldap");
  if (!module) return NULL;
  /* initialize() only parses the address; nothing is sent. */
  PyObject* probe = PyObject_CallMethod(module, "initialize", "s", "ldap://127.0.0.1");
  Py_DECREF(module);
  if (!probe) return NULL;
  g_pLdapType = Py_TYPE(probe);
  Py_INCREF(g_pLdapType);
  Py_DECREF(probe);
  if (g_pLdapType->tp_basicsize < (Py_ssize_t)sizeof(LDAPObject)) {
    Py_CLEAR(g_pLdapType);
    PyErr_SetString(PyExc_ImportError, "unexpected layout of the LDAP binding's connection");
  }
  return g_pLdapType;
}

static PyObject* InvalidParameters(int which) {
  PyErr_Clear();
  PyErr_Format(PyExc_TypeError, "invalid parameters(%d)", which);
  return NULL;
}

/* The C-level connection behind `connection`, or NULL with TypeError
 * "invalid parameters(1)". */
static LDAPObject* ConnectionOf(PyObject* connection) {
  PyObject* dict = PyObject_GenericGetDict(connection, NULL);
  if (!dict) return (LDAPObject*)InvalidParameters(1);
  PyObject* l = PyDict_GetItemString(dict, "_l"); /* borrowed */
  Py_DECREF(dict);
  PyTypeObject* type = LdapConnectionType();
  if (!l || !type || Py_TYPE(l) != type) return (LDAPObject*)InvalidParameters(1);
  return (LDAPObject*)l;
}

/* The binding serialises every call on a connection with the connection's
 * own lock ("_ldap_object_lock"); this call takes it as well, so that a
 * binding call on the same connection from another thread waits for this
 * one instead of finding the connection's thread slot taken. 1 with the
 * lock held (*lock set), 0 when the object has no such lock (*lock NULL),
 * -1 with an exception when taking it failed. */
static int AcquireConnectionLock(PyObject* connection, PyObject** lock) {
  *lock = PyObject_GetAttrString(connection, "_ldap_object_lock");
  if (!*lock) {
    PyErr_Clear();
    return 0;
  }
  PyObject* taken = PyObject_CallMethod(*lock, "acquire", NULL); /* waits without the interpreter lock */
  if (!taken) {
    Py_CLEAR(*lock);
    return -1;
  }
  Py_DECREF(taken);
  return 1;
}

/* Gives the lock back; the result stays unless releasing raised. */
static PyObject* ReleaseConnectionLock(PyObject* lock, PyObject* result) {
  if (!lock) return result;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* released = PyObject_CallMethod(lock, "release", NULL);
  Py_DECREF(lock);
  if (!released) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    Py_XDECREF(result);
    return NULL;
  }
  Py_DECREF(released);
  PyErr_Restore(type, value, traceback);
  return result;
}

static PyObject* extended_operation_s(PyObject* self, PyObject* args) {
  PyObject* connection = NULL;
  const char* oid = NULL;
  const char* value = NULL;
  Py_ssize_t valueLength = 0;
  if (!PyArg_ParseTuple(args, "Osz#", &connection, &oid, &value, &valueLength))
    return InvalidParameters(0);

  LDAPObject* conn = ConnectionOf(connection);
  if (!conn) return NULL;
  /* The connection must outlive the call: taking the lock and the call
   * itself run without the interpreter lock, and an unbind meanwhile drops
   * the binding's reference. */
  Py_INCREF(conn);
  PyObject* lock = NULL;
  if (AcquireConnectionLock(connection, &lock) < 0) {
    Py_DECREF(conn);
    return NULL;
  }
  PyObject* result = NULL;
  if (!conn->valid) {
    PyErr_SetString(PyExc_Exception, "Error performing ldap operation: connection was unbound");
  } else if (conn->_save) {
    /* Only a caller that bypasses the binding's lock gets here: the slot
     * holds one call at a time, and the binding would stop the whole
     * interpreter on a second one. */
    PyErr_SetString(PyExc_RuntimeError, "another operation is running on this connection");
  } else {
    struct berval request = {(ber_len_t)valueLength, (char*)value};
    char* responseName = NULL;
    struct berval* responseValue = NULL;
    conn->_save = PyEval_SaveThread();
    int rc = ldap_extended_operation_s(conn->ldap, oid, value ? &request : NULL, NULL, NULL, &responseName,
                                       &responseValue);
    PyThreadState* saved = conn->_save;
    conn->_save = NULL;
    PyEval_RestoreThread(saved);

    if (rc != LDAP_SUCCESS) {
      PyErr_Format(PyExc_Exception, "Error performing ldap operation: %s", ldap_err2string(rc));
    } else {
      /* The value is a BER value, not text: it goes back as bytes. */
      result = Py_BuildValue("(sy#)", responseName, responseValue ? responseValue->bv_val : NULL,
                             (Py_ssize_t)(responseValue ? responseValue->bv_len : 0));
    }
    ldap_memfree(responseName);
    ber_bvfree(responseValue);
  }
  result = ReleaseConnectionLock(lock, result);
  Py_DECREF(conn);
  return result;
}

static PyMethodDef g_aMethods[] = {
    {"extended_operation_s", extended_operation_s, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef g_xModule = {
    PyModuleDef_HEAD_INIT, "ldapaux", NULL, -1, g_aMethods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit_ldapaux(void) { return PyModule_Create(&g_xModule); }
