// A square button with an icon; the label is its name and its tooltip.
import type { Component, JSX } from "solid-js";

export interface IconButtonProps {
  label: string;
  shortcut?: string;
  active?: boolean;
  /** Set only for a button that toggles (the star): whether it is on. A plain action has no pressed state. */
  pressed?: boolean;
  /** Set for a button that opens a menu: whether the menu is open (instead of a pressed state). */
  expanded?: boolean;
  disabled?: boolean;
  class?: string;
  onClick?: (event: MouseEvent) => void;
  children?: JSX.Element;
}

export const IconButton: Component<IconButtonProps> = (props) => (
  <button
    type="button"
    class={props.class ? `icon-button ${props.class}` : "icon-button"}
    classList={{ "is-active": !!props.active }}
    aria-label={props.label}
    aria-pressed={props.pressed}
    aria-haspopup={props.expanded === undefined ? undefined : "menu"}
    aria-expanded={props.expanded}
    data-tooltip={props.shortcut ? `${props.label}  ${props.shortcut}` : props.label}
    disabled={props.disabled}
    onClick={(event) => props.onClick?.(event)}
  >
    {props.children}
  </button>
);
